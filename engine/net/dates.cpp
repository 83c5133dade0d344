#include "engine/net/dates.hpp"

#include <date/date.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace vt::net {

std::optional<ParsedTime> parse_rfc3339(std::string_view s) {
  std::string t(s);
  int y, mo, d, h, mi, se, n = 0;
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &n) != 6) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(t).substr(static_cast<size_t>(n));
  long long frac = 0;
  int digits = 0;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
      if (digits < 9) {
        frac = frac * 10 + (rest[0] - '0');
        ++digits;
      }
      rest.remove_prefix(1);
    }
    while (digits < 9) {
      frac *= 10;
      ++digits;
    }
  }
  int off = 0;
  if (rest == "Z" || rest == "z") {
    off = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    off = ((rest[1] - '0') * 10 + (rest[2] - '0')) * 3600 + ((rest[4] - '0') * 10 + (rest[5] - '0')) * 60;
    if (rest[0] == '-') {
      off = -off;
    }
  } else {
    return std::nullopt;
  }
  auto ymd = date::year(y) / mo / d;
  if (!ymd.ok()) {
    return std::nullopt;
  }
  auto tp = date::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se) -
            std::chrono::seconds(off);
  return ParsedTime{Timestamp(tp) + std::chrono::nanoseconds(frac), off};
}

std::optional<ParsedTime> parse_rfc2822(std::string_view s) {
  std::string t(s);
  const char* p = t.c_str();
  if (const char* comma = std::strchr(p, ',')) {
    p = comma + 1;
  }
  int d, y, h, mi, se = 0;
  char mon[4] = {0};
  char zone[8] = {0};
  if (std::sscanf(p, " %d %3s %d %d:%d:%d %7s", &d, mon, &y, &h, &mi, &se, zone) != 7) {
    return std::nullopt;
  }
  static const char* k_months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* m = std::strstr(k_months, mon);
  if (!m || std::strlen(mon) != 3) {
    return std::nullopt;
  }
  int mo = static_cast<int>((m - k_months) / 3) + 1;
  int off = 0;
  if (zone[0] == '+' || zone[0] == '-') {
    int v = std::atoi(zone + 1);
    off = (v / 100) * 3600 + (v % 100) * 60;
    if (zone[0] == '-') {
      off = -off;
    }
  }
  auto ymd = date::year(y) / mo / d;
  if (!ymd.ok()) {
    return std::nullopt;
  }
  auto tp = date::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se) -
            std::chrono::seconds(off);
  return ParsedTime{Timestamp(tp), off};
}

}  // namespace vt::net
