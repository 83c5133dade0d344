#pragma once

#include "shared/time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::net {

// A point in time as a text gave it: the instant in UTC and the UTC offset the text named
// (seconds east of UTC; +7200 for "+02:00").
struct ParsedTime {
  Timestamp utc;
  int offset_seconds = 0;

  friend bool operator==(const ParsedTime&, const ParsedTime&) = default;
};

// RFC 3339: "2024-05-06T07:08:09.123+02:00"; "T", "t" or a space between date and time;
// offset "Z", "z" or ±hh:mm; a fraction of any length (digits past the ninth are dropped).
// Second 60 (a leap second) is accepted and read as second 59. None for anything else.
std::optional<ParsedTime> parse_rfc3339(std::string_view text);

// RFC 2822 with its obsolete forms: optional weekday (it must fit the date), 1-2 digit day,
// 2-digit years (00-49 are 20xx, 50-99 19xx), 3-digit years (+1900), optional seconds, zones
// ±hhmm, UT/UTC/GMT, the US zones and military letters (read as +0000, as the RFC advises);
// comments and extra white space anywhere between the parts. None when it does not read so.
std::optional<ParsedTime> parse_rfc2822(std::string_view text);

// strftime-style reading: %Y (4 digits), %m %d %H %M %S (1-2 digits), %e (day, space-padded),
// %b (month name), %a (weekday name, must fit the date), %f (fraction digits), %z (±hhmm or
// ±hh:mm), %% and literals; a space in the pattern matches any run of white space. The text
// must be used up. Without %z the time is UTC. None when the text does not fit the pattern.
std::optional<ParsedTime> parse_with_pattern(std::string_view text, std::string_view pattern);

// RFC 3339 in the text's own offset: "2024-05-06T07:08:09+02:00" ("+00:00" for UTC), with a
// fraction of 3, 6 or 9 digits only when the sub-second part is not zero.
std::string format_rfc3339_offset(const ParsedTime& time);

}  // namespace vt::net
