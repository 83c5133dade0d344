#pragma once

#include "shared/result.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace vt {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

// The stored form of every time: RFC 3339 in UTC with "+00:00", and a fraction of 3, 6 or 9
// digits only when the sub-second part is not zero (the fewest that show every digit).
std::string format_time_text(Timestamp t);

// "YYYY-MM-DDTHH:MM:SS" of a wall-clock time, then ".fff", ".ffffff" or ".fffffffff" when
// `nanos` (0 to 999 999 999) is not zero: the fewest digits that show every non-zero one.
std::string format_date_time_fraction(std::chrono::sys_seconds wall, long long nanos);

// The current UTC time from the system clock.
Timestamp utc_now();

}  // namespace vt
