// Research-blog page text from anywhere: the page summarizer and the script test must end.
#include "engine/summarizer/site_cleaners.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto s = vt::summarizer::summarize_research_blog_page(text)) {
    (void)vt::summarizer::is_script_config_noise(*s);
  }
  return 0;
}
