/*
 * Checks that time text uses the shortest of zero, three, six or nine fraction digits that loses
 * nothing.
 */
#include "shared/time.hpp"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(TimeTextTest, FractionDigits) {
  using namespace std::chrono;
  Timestamp base = sys_days{2024y / 5 / 1} + 10h + 20min + 30s;
  struct Case {
    nanoseconds frac;
    std::string out;
  };
  // 123400 ns is not a whole number of microseconds, so it takes all nine digits, zeros included.
  std::vector<Case> cases = {
      {0ns, "2024-05-01T10:20:30+00:00"},
      {120ms, "2024-05-01T10:20:30.120+00:00"},
      {1us, "2024-05-01T10:20:30.000001+00:00"},
      {123400ns, "2024-05-01T10:20:30.000123400+00:00"},
      {5ns, "2024-05-01T10:20:30.000000005+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(format_time_text(base + c.frac), c.out);
  }
  EXPECT_EQ(format_time_text(Timestamp{}), "1970-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace vt
