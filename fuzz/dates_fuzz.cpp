// Feed and page dates: each reader must end on any text, and a date read must survive its own
// RFC 3339 form.
#include "engine/net/dates.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void check_round_trip(const std::optional<vt::net::ParsedTime>& t) {
  if (!t) {
    return;
  }
  auto again = vt::net::parse_rfc3339(vt::net::format_rfc3339_offset(*t));
  if (!again || again->utc != t->utc || again->offset_seconds != t->offset_seconds) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_round_trip(vt::net::parse_rfc3339(input));
  check_round_trip(vt::net::parse_rfc2822(input));
  // "pattern\ntext" for the strftime-style reader.
  if (size_t nl = input.find('\n'); nl != std::string_view::npos) {
    check_round_trip(vt::net::parse_with_pattern(input.substr(nl + 1), input.substr(0, nl)));
  }
  return 0;
}
