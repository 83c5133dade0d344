// Detection-content page text from anywhere: the cleaner must end, keep to 2000 bytes and cut
// no character in two.
#include "engine/summarizer/site_cleaners.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out = vt::summarizer::clean_detection_content_page(text);
  vt::fuzz::check_at_most(out, 2000);
  vt::fuzz::check_whole_characters(text, out);
  return 0;
}
