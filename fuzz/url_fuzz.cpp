// URL text from feeds, pages and indicators: the parser must end in bounded time and memory, a
// parsed URL's text must parse to itself, and joining must never fail on a parsed base.
#include "engine/net/url.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // "base\nreference" exercises joining as well.
  std::string_view reference;
  if (size_t nl = input.find('\n'); nl != std::string_view::npos) {
    reference = input.substr(nl + 1);
    input = input.substr(0, nl);
  }
  auto url = vt::net::Url::parse(input);
  if (!url) {
    return 0;
  }
  auto again = vt::net::Url::parse(url->str());
  if (!again || again->str() != url->str()) {
    __builtin_trap();
  }
  (void)url->join(reference);
  (void)url->host();
  (void)url->path_segments();
  return 0;
}
