/*
 * Turns nanosecond time stamps into RFC 3339 text and reads the system clock.
 */
#include "shared/time.hpp"

#include <date/date.h>

namespace vt {

std::string format_date_time_fraction(std::chrono::sys_seconds wall, long long nanos) {
  using namespace std::chrono;
  auto day = floor<days>(wall);
  date::year_month_day ymd{day};
  // Seconds since midnight, from 0 to 86399, because the day was rounded down; 3661 prints as
  // 01:01:01.
  long long s = (wall - day).count();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                s / 3600, (s / 60) % 60, s % 60);
  if (nanos != 0) {
    // Tries the shortest form first: 120,000,000 gives ".120", 1,500,000 gives ".001500" and 1,500
    // gives ".000001500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  return out;
}

std::string format_time_text(Timestamp t) {
  using namespace std::chrono;
  // floor rather than a cast keeps the fraction non-negative before 1970: half a second before the
  // epoch becomes 23:59:59 plus 500,000,000 ns.
  auto secs = floor<seconds>(t);
  return format_date_time_fraction(secs, (t - secs).count()) + "+00:00";
}

Timestamp utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace vt
