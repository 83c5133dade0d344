#include "shared/strict_json.hpp"

#include <gtest/gtest.h>

namespace vt::strict_json {
namespace {

// Keeps "a", everything under "a", and the elements of "list"; the rest is read, not stored.
bool keep_a(const std::vector<std::string>& path) {
  return path[0] == "a" || (path[0] == "list" && path.size() <= 2);
}

TEST(StrictJson, KeepPolicyDropsButStillChecks) {
  struct Case {
    std::string text;
    std::string stored;  // the kept tree, or "error"
  };
  const std::vector<Case> cases = {
      {R"({"a": {"x": [1, {"y": 2}]}, "b": {"deep": [[[]]]}, "list": [1, [2, 3], {"z": 4}]})",
       R"({"a":{"x":[1,{"y":2}]},"list":[1,[],{}]})"},
      {R"({"b": 1, "b": 2, "a": 1})", R"({"a":1})"},  // a refused key may repeat
      {R"({"a": 1, "a": 2})", "error"},               // a kept one may not
      {R"({"b": [1, 2,]})", "error"},                 // refused values are still JSON
      {R"({"b": "\ud800"})", "error"},
      {R"({"b": {"c": {"d": {}}}, "a": [[]]})", R"({"a":[[]]})"},
      {R"([1, {"a": 2}])", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_strict(c.text, {}, 0, keep_a);
    EXPECT_EQ(r ? r->dump() : "error", c.stored);
  }
}

TEST(StrictJson, DepthLimitCountsEveryContainer) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_strict(nested(4), {}, 4));
  EXPECT_FALSE(parse_strict(nested(5), {}, 4));
  // Also inside values the policy leaves out.
  auto refuse_all = [](const std::vector<std::string>&) { return false; };
  EXPECT_FALSE(parse_strict(R"({"b": )" + nested(4) + "}", {}, 4, refuse_all));
  EXPECT_TRUE(parse_strict(R"({"b": )" + nested(3) + "}", {}, 4, refuse_all));
  EXPECT_TRUE(parse_strict(nested(10000)));
}

TEST(StrictJson, DuplicatesLetThroughKeepTheirLastValue) {
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error().message(), "duplicate field `a`");
  auto only_root_a = [](size_t depth, std::string_view key) { return depth == 1 && key == "a"; };
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":2})", only_root_a));
  auto nested = parse_strict(R"({"b":{"a":1,"a":2},"c":1,"c":[3]})", only_root_a);
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(nested->dump(), R"({"b":{"a":2},"c":[3]})");
}

}  // namespace
}  // namespace vt::strict_json
