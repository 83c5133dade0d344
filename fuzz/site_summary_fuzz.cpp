// An item from anywhere: the first line is its URL, the second its title, the rest its stored
// text. The site road must end whatever host the URL names.
#include "engine/summarizer/site_summary.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto first = vt::fuzz::titled(data, size);
  auto rest = vt::fuzz::titled(reinterpret_cast<const uint8_t*>(first.text.data()), first.text.size());
  std::string summary = vt::summarizer::summarize_item_by_site(rest.title, first.title, rest.text,
                                                               vt::summarizer::k_summary_limits);
  vt::fuzz::check_whole_characters(rest.text, summary);
  return 0;
}
