// Page metadata read from raw markup: title, author and publication time.
#include "engine/feeds/page_meta.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  (void)vt::feeds::extract_page_metadata(page);
  return 0;
}
