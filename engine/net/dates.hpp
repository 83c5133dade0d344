#pragma once

// Temporary stand-in until the date readers land on main.

#include "shared/time.hpp"

#include <optional>
#include <string_view>

namespace vt::net {

struct ParsedTime {
  Timestamp utc;
  int offset_seconds = 0;
};

std::optional<ParsedTime> parse_rfc3339(std::string_view s);
std::optional<ParsedTime> parse_rfc2822(std::string_view s);

}  // namespace vt::net
