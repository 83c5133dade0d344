// Advisory page from anywhere: the cleaner must end and cut no character in two.
#include "engine/summarizer/site_cleaners.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vt::fuzz::check_whole_characters(text, vt::summarizer::clean_advisory_page(text));
  return 0;
}
