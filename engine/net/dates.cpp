/*
 * Reads date texts in RFC 3339, RFC 2822 or a strptime-like pattern, and writes an instant back
 * with its offset. Each parser moves a Scanner over the text, gathers what it finds in a Fields
 * and hands that to build, which checks the ranges and the calendar. A parser must use up the
 * whole text: anything left over makes it fail. Failures come back as nullopt. A ParsedTime keeps
 * the offset beside the UTC instant, so that format_rfc3339_offset can restore the local time.
 */
#include "engine/net/dates.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace vt::net {
namespace {

// The position is the value: month index plus one, and weekday index counting from Sunday as
// c_encoding does. Names must be lower case here, as find_name folds just the input.
constexpr std::array<std::string_view, 12> k_months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> k_weekdays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr int k_max_offset = 23 * 3600 + 59 * 60;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A cursor over the text that its readers move forward. A failed number does not put i back, so a
// caller that wants another try has to save i, as parse_rfc2822 does around the seconds.
struct Scanner {
  std::string_view s;
  size_t i = 0;

  bool done() const { return i >= s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (!done() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Between min and max digits; fails when fewer, or (when `alone`) when another digit follows.
  std::optional<int> number(size_t min, size_t max, bool alone = true) {
    // On "123", number(2, 2) fails because a third digit follows, while number(2, 2, false)
    // returns 12 and leaves the 3 for the next reader.
    size_t start = i;
    int value = 0;
    while (!done() && is_digit(s[i]) && i - start < max) {
      value = value * 10 + (s[i] - '0');
      ++i;
    }
    if (i - start < min || (alone && !done() && is_digit(s[i]))) {
      return std::nullopt;
    }
    return value;
  }
  // A fraction after the point: at least one digit, nanoseconds kept, later digits dropped.
  std::optional<long> fraction() {
    size_t start = i;
    long nanos = 0;
    while (!done() && is_digit(s[i])) {
      if (i - start < 9) {
        nanos = nanos * 10 + (s[i] - '0');
      }
      ++i;
    }
    size_t n = i - start;
    if (n == 0) {
      return std::nullopt;
    }
    // Pads to nine digits: a fraction of "5" is read as 5 and scaled to 500000000.
    for (size_t k = n; k < 9; ++k) {
      nanos *= 10;
    }
    return nanos;
  }
  std::string_view letters() {
    size_t start = i;
    while (!done() && is_alpha(s[i])) {
      ++i;
    }
    return s.substr(start, i - start);
  }
};

// Index of a three-letter name in the table, matched without regard to case.
template <size_t N>
std::optional<int> find_name(std::string_view name, const std::array<std::string_view, N>& table) {
  // The length test must come first, since the loop reads three characters. Full names such as
  // "Monday" are refused.
  if (name.size() != 3) {
    return std::nullopt;
  }
  for (size_t k = 0; k < N; ++k) {
    if (lower(name[0]) == table[k][0] && lower(name[1]) == table[k][1] && lower(name[2]) == table[k][2]) {
      return static_cast<int>(k);
    }
  }
  return std::nullopt;
}

// Year, month and day start at values that build refuses, so a date part that was not filled in
// cannot pass. Time and offset start at zero, meaning midnight UTC.
struct Fields {
  int year = -1;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long nanos = 0;
  int offset = 0;
  int weekday = -1;  // 0 = Sunday, when the text named one
};

// Checks every field against the calendar and makes the UTC instant.
std::optional<ParsedTime> build(const Fields& f) {
  using namespace std::chrono;
  if (f.year < 0 || f.year > 9999 || f.hour > 23 || f.minute > 59 || f.second > 60 ||
      std::abs(f.offset) > k_max_offset) {
    return std::nullopt;
  }
  date::year_month_day ymd{date::year{f.year}, date::month{static_cast<unsigned>(f.month)},
                           date::day{static_cast<unsigned>(f.day)}};
  // ok() catches days the month does not have, such as 30 February; it must hold before the date
  // is turned into sys_days.
  if (f.month < 1 || f.day < 1 || !ymd.ok()) {
    return std::nullopt;
  }
  date::sys_days day{ymd};
  // The weekday is compared with the date as written, before the offset is taken off, which could
  // move it to another day.
  if (f.weekday >= 0 && date::weekday{day}.c_encoding() != static_cast<unsigned>(f.weekday)) {
    return std::nullopt;
  }
  // A leap second has no place in the system clock: it reads as the second before it.
  int second = f.second == 60 ? 59 : f.second;
  sys_seconds utc =
      sys_seconds(day) + hours{f.hour} + minutes{f.minute} + seconds{second} - seconds{f.offset};
  // Nanosecond timestamps span the years 1677 to 2262; outside that they would overflow.
  static const sys_seconds k_first = ceil<seconds>(Timestamp::min()) + seconds{1};
  // The one-second margins leave room for the nanoseconds added below. The comparison runs in
  // whole seconds, before the widening that could overflow.
  static const sys_seconds k_last = floor<seconds>(Timestamp::max()) - seconds{1};
  if (utc < k_first || utc > k_last) {
    return std::nullopt;
  }
  return ParsedTime{Timestamp(utc) + nanoseconds{f.nanos}, f.offset};
}

// "+hh:mm", "+hhmm" (or with "-"); the colon is required, optional or forbidden.
enum class Colon { required, optional, none };
// Returns signed seconds: "-0530" gives -(5 * 3600 + 30 * 60) = -19800. A missing sign is a
// failure.
std::optional<int> read_offset(Scanner& sc, Colon colon) {
  int sign = 0;
  if (sc.eat('+')) {
    sign = 1;
  } else if (sc.eat('-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  // The minutes may follow directly, so a further digit is allowed here.
  auto hh = sc.number(2, 2, false);
  if (!hh) {
    return std::nullopt;
  }
  bool had_colon = sc.eat(':');
  if ((colon == Colon::required && !had_colon) || (colon == Colon::none && had_colon)) {
    return std::nullopt;
  }
  auto mm = sc.number(2, 2);
  if (!mm || *hh > 23 || *mm > 59) {
    return std::nullopt;
  }
  return sign * (*hh * 3600 + *mm * 60);
}

// White space and comments "( ... )" (nested, with backslash escapes), as RFC 2822 allows
// between its parts. False for a comment that is never closed.
bool skip_cfws(Scanner& sc, bool& skipped) {
  skipped = false;
  while (!sc.done()) {
    if (is_space(sc.peek())) {
      ++sc.i;
      skipped = true;
    } else if (sc.peek() == '(') {
      int depth = 0;
      do {
        char c = sc.peek();
        // A backslash advances twice, here and at the end of the loop body, so an escaped
        // parenthesis does not change the depth.
        if (c == '\\') {
          ++sc.i;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        }
        ++sc.i;
      } while (depth > 0 && !sc.done());
      if (depth > 0) {
        return false;
      }
      skipped = true;
    } else {
      break;
    }
  }
  return true;
}

// Needs at least one blank or comment; allow_cfws accepts none and fails just for an unclosed
// comment.
bool need_cfws(Scanner& sc) {
  bool skipped = false;
  return skip_cfws(sc, skipped) && skipped;
}

bool allow_cfws(Scanner& sc) {
  bool skipped = false;
  return skip_cfws(sc, skipped);
}

// Seconds east of UTC for a zone name in either case: "est" gives -5 * 3600 = -18000. An empty
// name, as when the zone is missing, gives nothing.
std::optional<int> named_zone(std::string_view name) {
  std::string z;
  for (char c : name) {
    z += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  struct Zone {
    std::string_view name;
    int hours;
  };
  static constexpr Zone k_zones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"EST", -5},
                                     {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                     {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& zone : k_zones) {
    if (z == zone.name) {
      return zone.hours * 3600;
    }
  }
  // Military letters (all but J): RFC 822 gave their signs backwards, so they count as +0000.
  if (z.size() == 1 && z[0] != 'J') {
    return 0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ParsedTime> parse_rfc3339(std::string_view text) {
  Scanner sc{text};
  Fields f;
  auto year = sc.number(4, 4);
  if (!year || !sc.eat('-')) {
    return std::nullopt;
  }
  auto month = sc.number(2, 2);
  if (!month || !sc.eat('-')) {
    return std::nullopt;
  }
  auto day = sc.number(2, 2);
  if (!day || !(sc.eat('T') || sc.eat('t') || sc.eat(' '))) {
    return std::nullopt;
  }
  auto hour = sc.number(2, 2);
  if (!hour || !sc.eat(':')) {
    return std::nullopt;
  }
  auto minute = sc.number(2, 2);
  if (!minute || !sc.eat(':')) {
    return std::nullopt;
  }
  auto second = sc.number(2, 2);
  if (!second) {
    return std::nullopt;
  }
  // The values go in by position, so this list depends on the order in which Fields declares its
  // members.
  f = Fields{*year, *month, *day, *hour, *minute, *second};
  if (sc.eat('.')) {
    auto nanos = sc.fraction();
    if (!nanos) {
      return std::nullopt;
    }
    f.nanos = *nanos;
  }
  if (sc.eat('Z') || sc.eat('z')) {
    f.offset = 0;
  } else {
    auto offset = read_offset(sc, Colon::required);
    if (!offset) {
      return std::nullopt;
    }
    f.offset = *offset;
  }
  if (!sc.done()) {
    return std::nullopt;
  }
  return build(f);
}

std::optional<ParsedTime> parse_rfc2822(std::string_view text) {
  Scanner sc{text};
  Fields f;
  if (!allow_cfws(sc)) {
    return std::nullopt;
  }
  if (is_alpha(sc.peek())) {
    auto weekday = find_name(sc.letters(), k_weekdays);
    if (!weekday || !allow_cfws(sc) || !sc.eat(',') || !allow_cfws(sc)) {
      return std::nullopt;
    }
    f.weekday = *weekday;
  }
  auto day = sc.number(1, 2);
  if (!day || !need_cfws(sc)) {
    return std::nullopt;
  }
  auto month = find_name(sc.letters(), k_months);
  if (!month || !need_cfws(sc)) {
    return std::nullopt;
  }
  size_t year_start = sc.i;
  auto year = sc.number(2, 4);
  if (!year) {
    return std::nullopt;
  }
  size_t year_digits = sc.i - year_start;
  // The number of digits decides, not the value: "99" is 1999, "24" is 2024 and "103" is 2003,
  // while "0024" stays year 24.
  if (year_digits == 2) {
    *year += *year < 50 ? 2000 : 1900;
  } else if (year_digits == 3) {
    *year += 1900;
  }
  if (!need_cfws(sc)) {
    return std::nullopt;
  }
  auto hour = sc.number(1, 2);
  if (!hour || !allow_cfws(sc) || !sc.eat(':') || !allow_cfws(sc)) {
    return std::nullopt;
  }
  auto minute = sc.number(2, 2);
  if (!minute) {
    return std::nullopt;
  }
  f.year = *year;
  f.month = *month + 1;
  f.day = *day;
  f.hour = *hour;
  f.minute = *minute;
  // Seconds are optional, but looking for their colon may use up the blank before the zone. Going
  // back to the end of the minute lets need_cfws find that blank again.
  size_t after_minute = sc.i;
  if (allow_cfws(sc) && sc.eat(':') && allow_cfws(sc)) {
    auto second = sc.number(2, 2);
    if (!second) {
      return std::nullopt;
    }
    f.second = *second;
  } else {
    sc.i = after_minute;
  }
  if (!need_cfws(sc)) {
    return std::nullopt;
  }
  if (sc.peek() == '+' || sc.peek() == '-') {
    auto offset = read_offset(sc, Colon::none);
    if (!offset) {
      return std::nullopt;
    }
    f.offset = *offset;
  } else {
    auto offset = named_zone(sc.letters());
    if (!offset) {
      return std::nullopt;
    }
    f.offset = *offset;
  }
  // A trailing comment such as "(CEST)" may follow the zone.
  if (!allow_cfws(sc) || !sc.done()) {
    return std::nullopt;
  }
  return build(f);
}

// Walks pattern and text together. A directive that cannot be read leaves value empty and ends the
// parse, and a directive the switch does not know is refused.
std::optional<ParsedTime> parse_with_pattern(std::string_view text, std::string_view pattern) {
  Scanner sc{text};
  Fields f;
  bool have_month = false;
  bool have_day = false;
  for (size_t k = 0; k < pattern.size(); ++k) {
    char p = pattern[k];
    if (is_space(p)) {
      // White space in the pattern stands for a run of blanks of any length, none included.
      while (is_space(sc.peek())) {
        ++sc.i;
      }
      continue;
    }
    if (p != '%') {
      if (!sc.eat(p)) {
        return std::nullopt;
      }
      continue;
    }
    if (++k == pattern.size()) {
      return std::nullopt;
    }
    std::optional<int> value;
    switch (pattern[k]) {
      case 'Y':
        // Directives may touch, as in "%Y%m%d" on "20240131", so a following digit is no failure.
        // The year still wants four digits.
        value = sc.number(4, 4, false);
        f.year = value.value_or(-1);
        break;
      case 'm':
        value = sc.number(1, 2, false);
        f.month = value.value_or(0);
        have_month = true;
        break;
      case 'b':
        value = find_name(sc.letters(), k_months);
        f.month = value.value_or(-1) + 1;
        have_month = true;
        break;
      case 'e':
        // Accepts the blank-padded day " 5" as well as "05" and "5".
        sc.eat(' ');
        [[fallthrough]];
      case 'd':
        value = sc.number(1, 2, false);
        f.day = value.value_or(0);
        have_day = true;
        break;
      case 'a':
        value = find_name(sc.letters(), k_weekdays);
        f.weekday = value.value_or(-1);
        break;
      case 'H':
        value = sc.number(1, 2, false);
        f.hour = value.value_or(0);
        break;
      case 'M':
        value = sc.number(1, 2, false);
        f.minute = value.value_or(0);
        break;
      case 'S':
        value = sc.number(1, 2, false);
        f.second = value.value_or(0);
        break;
      case 'f': {
        auto nanos = sc.fraction();
        // The zero just signals success to the check after the switch; the fraction itself goes
        // into nanos.
        value = nanos ? std::optional<int>(0) : std::nullopt;
        f.nanos = nanos.value_or(0);
        break;
      }
      case 'z':
        value = read_offset(sc, Colon::optional);
        f.offset = value.value_or(0);
        break;
      case '%':
        value = sc.eat('%') ? std::optional<int>(0) : std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    if (!value) {
      return std::nullopt;
    }
  }
  // The date parts are required but the time is not: "%Y-%m-%d" gives midnight, at UTC because no
  // %z was read.
  if (!sc.done() || f.year < 0 || !have_month || !have_day) {
    return std::nullopt;
  }
  return build(f);
}

std::string format_rfc3339_offset(const ParsedTime& time) {
  using namespace std::chrono;
  // In whole seconds, so that a local time past the last nanosecond timestamp still writes.
  sys_seconds utc_seconds = floor<seconds>(time.utc);
  // floor rounds down before 1970 too, so the remainder is not negative: half a second before the
  // epoch is second -1 plus 500000000 nanoseconds.
  long long nanos = (time.utc - utc_seconds).count();
  sys_seconds local = utc_seconds + seconds{time.offset_seconds};
  std::string out = format_date_time_fraction(local, nanos);
  int offset = time.offset_seconds;
  // The sign is taken before abs, since dividing a negative offset would give negative parts.
  // -19800 writes "-05:30", from 19800 / 3600 = 5 and 330 % 60 = 30.
  char sign = offset < 0 ? '-' : '+';
  offset = std::abs(offset);
  out += fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset / 60) % 60);
  return out;
}

}  // namespace vt::net
