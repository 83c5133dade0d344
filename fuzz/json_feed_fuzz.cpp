// JSON Feed bodies from any server: the reader must end in bounded time and memory.
#include "engine/net/feed_detail.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vt::net::detail::parse_json_feed(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
