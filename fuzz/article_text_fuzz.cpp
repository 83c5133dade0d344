// Article pages from anywhere: article text must end, in bounded memory, whatever the markup.
#include "engine/summarizer/article_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  (void)vt::summarizer::html_to_article_text(page);
  return 0;
}
