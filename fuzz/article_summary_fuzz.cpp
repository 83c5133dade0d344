// Stored item text from anywhere: the summary and its three steps must end, stay within their
// limits and cut no character in two. The first line is the title.
#include "engine/summarizer/summary.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = vt::fuzz::titled(data, size);
  std::string summary =
      vt::summarizer::summarize_article(in.title, in.text, vt::summarizer::k_summary_limits);
  vt::fuzz::check_at_most(summary, vt::summarizer::k_summary_limits.max_chars);
  vt::fuzz::check_whole_characters(in.text, summary);
  if (auto section = vt::summarizer::extract_summary_section(in.text)) {
    vt::fuzz::check_at_most(*section, 1000);
  }
  (void)vt::summarizer::strip_title_byline_date(in.title, vt::summarizer::drop_noise_lines(in.text));
  return 0;
}
