// The summary section read from raw markup, and the line clean-up it uses.
#include "engine/summarizer/article_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  auto summary = vt::summarizer::html_blocks_to_text(page);
  if (summary && summary->size() > 1200) {
    std::abort();
  }
  (void)vt::summarizer::line_dedup_key(page);
  (void)vt::summarizer::collapse_line_spaces(page);
  return 0;
}
