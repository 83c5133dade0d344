// Article text from anywhere: the splitter must end, give trimmed non-empty sentences and cut
// no character in two.
#include "engine/summarizer/sentences.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& s : vt::summarizer::split_sentences(text)) {
    if (s.empty() || vt::text::trim_ws(s).size() != s.size()) {
      std::abort();
    }
    vt::fuzz::check_whole_characters(text, s);
  }
  return 0;
}
