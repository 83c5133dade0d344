// Feed bytes from anywhere: the parser and its repair pass must end, in bounded memory.
#include "engine/net/feed.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vt::net::parse_feed(bytes);
  return 0;
}
