#include "shared/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::strict_json {
namespace {

TEST(StrictJson, DepthLimitAndDuplicatePolicy) {
  const std::string deep = std::string(10, '[') + std::string(10, ']');
  EXPECT_TRUE(parse_strict(deep));
  EXPECT_TRUE(parse_strict(deep, {}, 10));
  auto refused = parse_strict(deep, {}, 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "nesting deeper than 9 levels");
  EXPECT_EQ(refused.error().kind(), ErrorKind::parse);
  EXPECT_FALSE(parse_strict(R"({"a":{"b":[{}]}})", {}, 3));
  EXPECT_TRUE(parse_strict(R"({"a":{"b":[1]}})", {}, 3));

  // Duplicates: refused by default; a policy that lets one through keeps its last value.
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error().message(), "duplicate field `a`");
  auto only_root_a = [](size_t depth, std::string_view key) { return depth == 1 && key == "a"; };
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":2})", only_root_a));
  auto nested = parse_strict(R"({"b":{"a":1,"a":2},"c":1,"c":[3]})", only_root_a);
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(nested->dump(), R"({"b":{"a":2},"c":[3]})");
}

}  // namespace
}  // namespace vt::strict_json
