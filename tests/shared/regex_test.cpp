#include "shared/regex.hpp"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(RegexTest, FindGroupsAndIteration) {
  static const Regex re = Regex::fixed("(\\d+)-(x)?");
  std::string s = "a 12- b 3-x";
  auto all = re.find_all(s);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].str(s, 1), "12");
  EXPECT_FALSE(all[0].matched(2));
  EXPECT_EQ(all[1].str(s, 2), "x");
}

TEST(RegexTest, UnicodeClassesAndInvalidInput) {
  static const Regex word = Regex::fixed("\\bcaf\\w\\b");
  EXPECT_TRUE(word.is_match("un caf\xC3\xA9 noir"));
  // Invalid UTF-8 in the subject never fails the match.
  static const Regex re = Regex::fixed("b+");
  EXPECT_EQ(re.replace_all("a\xFF" "bb\xFE", "-"), "a\xFF-\xFE");
}

TEST(RegexTest, EmptyMatchesAdvanceByCharacter) {
  static const Regex re = Regex::fixed("x*");
  EXPECT_EQ(re.replace_all("\xC3\xA9y", "-"), "-\xC3\xA9-y-");
}

TEST(RegexTest, EscapeAndCompileErrors) {
  auto lit = Regex::compile(Regex::escape("a.b*(c)[d] $1 #x"));
  ASSERT_TRUE(lit);
  EXPECT_TRUE(lit->is_match("a.b*(c)[d] $1 #x"));
  EXPECT_FALSE(lit->is_match("axb*(c)[d] $1 #x"));
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("offset"), std::string::npos);
}

TEST(RegexTest, CatastrophicPatternHitsLimitInsteadOfHanging) {
  auto re = Regex::compile("^(a+)+$");
  ASSERT_TRUE(re);
  std::string s(5000, 'a');
  s += "b";
  // JIT runs this in linear-ish time or hits the limit; either way it returns.
  auto r = re->find_checked(s);
  if (r) {
    EXPECT_FALSE(r->has_value());
  }
}

}  // namespace
}  // namespace vt
