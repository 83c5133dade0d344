/*
 * Tests how errors travel and print. Two small functions produce a failure and wrap it in context,
 * and the checks follow the resulting chain and its formatted report.
 */
#include "shared/result.hpp"

#include <gtest/gtest.h>

namespace vt {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) {
    return Error("not positive", ErrorKind::parse);
  }
  return v;
}

Result<int> doubled(int v) {
  // On failure this line returns from doubled with the context wrapped around the error; on
  // success it yields the int.
  int x = TRY_CTX(parse_positive(v), "reading value {}", v);
  return x * 2;
}

TEST(ErrorTest, ContextChainKeepsKindAndOrder) {
  auto r = doubled(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "reading value -1");
  EXPECT_EQ(r.error().kind(), ErrorKind::parse);
  // The outermost context comes first and the root cause last, while the kind is still the root's.
  EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"reading value -1", "not positive"}));
  EXPECT_EQ(r.error().root().message(), "not positive");
  EXPECT_EQ(*doubled(4), 8);
}

TEST(ErrorTest, ReportForms) {
  struct Case {
    Error error;
    std::string expected;
  };
  Error base("No such file or directory (os error 2)");
  // A single cause is printed without a number; several count from 0. Further lines of a cause are
  // indented to line up with its text, so y gets seven spaces: four plus the width of "1: ". Using
  // base twice also shows that context leaves the original unchanged.
  std::vector<Case> cases = {
      {Error("plain"), "Error: plain\n"},
      {base.context("failed to read attack map yaml at 'attack_map.yaml'"),
       "Error: failed to read attack map yaml at 'attack_map.yaml'\n\nCaused by:\n"
       "    No such file or directory (os error 2)\n"},
      {base.context("middle").context("top"),
       "Error: top\n\nCaused by:\n    0: middle\n    1: No such file or directory (os error 2)\n"},
      {Error("two\nlines").context("top"), "Error: top\n\nCaused by:\n    two\n    lines\n"},
      {Error("x\ny").context("m").context("top"), "Error: top\n\nCaused by:\n    0: m\n    1: x\n       y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_error_report(c.error), c.expected);
  }
}

}  // namespace
}  // namespace vt
