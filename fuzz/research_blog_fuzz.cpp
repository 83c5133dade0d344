// The research-blog clean-up over raw markup, and its heading search.
#include "engine/feeds/research_blog.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  (void)vt::feeds::clean_research_blog_html(page);
  auto heading_end = vt::feeds::detail::find_exec_summary_heading_end(page);
  if (heading_end && *heading_end > page.size()) {
    std::abort();
  }
  return 0;
}
