// Chinese portal page text from anywhere (the first line is the title): the cleaner and the CJK
// summary must end, keep to their limit and cut no character in two.
#include "engine/summarizer/site_cleaners.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = vt::fuzz::titled(data, size);
  std::string body = vt::summarizer::clean_cjk_portal_page(in.text, in.title);
  std::string summary =
      vt::summarizer::summarize_cjk_article(in.title, body, vt::summarizer::k_summary_limits);
  vt::fuzz::check_at_most(summary, vt::summarizer::k_summary_limits.max_chars);
  vt::fuzz::check_whole_characters(in.text, summary);
  return 0;
}
