/*
 * Exercises the regex wrapper: groups, replacement, escaping, UTF-8 handling, error reports and
 * use from several threads. Patterns are built once and then applied to subjects; find_checked
 * returns a match failure as an error, while find reports it on stderr and gives no match.
 */
#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vt {
namespace {

TEST(RegexTest, FindGroupsAndIteration) {
  static const Regex re = Regex::fixed("(\\d+)-(x)?");
  std::string s = "a 12- b 3-x";
  auto all = re.find_all(s);
  ASSERT_EQ(all.size(), 2u);
  // A match is read together with its subject, so str needs the same string that was searched.
  EXPECT_EQ(all[0].str(s, 1), "12");
  EXPECT_FALSE(all[0].matched(2));
  EXPECT_EQ(all[1].str(s, 2), "x");
}

TEST(RegexTest, UnicodeClassesAndInvalidInput) {
  static const Regex word = Regex::fixed("\\bcaf\\w\\b");
  EXPECT_TRUE(word.is_match("un caf\xC3\xA9 noir"));
  // Invalid UTF-8 in the subject never fails the match.
  static const Regex re = Regex::fixed("b+");
  // The literal is split because the b's are hex digits and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(re.replace_all("a\xFF" "bb\xFE", "-"), "a\xFF-\xFE");
}

TEST(RegexTest, EmptyMatchesAdvanceByCharacter) {
  static const Regex re = Regex::fixed("x*");
  // x* matches empty before é, before y and at the end, giving three dashes. Stepping by bytes
  // would put a dash inside the two-byte é.
  EXPECT_EQ(re.replace_all("\xC3\xA9y", "-"), "-\xC3\xA9-y-");
  // No empty match directly after a non-empty one.
  static const Regex as = Regex::fixed("a*");
  // After "aaa" is replaced, the empty match just before b is skipped and only the one at the end
  // counts.
  EXPECT_EQ(as.replace_all("aaab", "-"), "-b-");
  EXPECT_EQ(as.replace_all("baa", "-"), "-b-");
}

TEST(RegexTest, EscapeAndCompileErrors) {
  auto lit = Regex::compile(Regex::escape("a.b*(c)[d] $1 #x"));
  ASSERT_TRUE(lit);
  EXPECT_TRUE(lit->is_match("a.b*(c)[d] $1 #x"));
  // An unescaped dot would accept the x, so this shows that the escape took effect.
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

namespace vt {
namespace {

TEST(RegexTest, LimitHitIsAnErrorOrAReportedNoMatch) {
  auto re = Regex::compile("^(a+)+$");
  ASSERT_TRUE(re);
  // Forty a's can be split into groups in 2^39 ways, and the final b makes each of them fail, so
  // the match limit is reached.
  std::string s(40, 'a');
  s += "b";
  auto checked = re->find_checked(s);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message().find("match limit"), std::string::npos) << checked.error().message();

  testing::internal::CaptureStderr();
  EXPECT_FALSE(re->find(s).has_value());
  std::string err = testing::internal::GetCapturedStderr();
  // rfind from position 0 tests for a prefix; together with the newline count it demands exactly
  // one report line.
  EXPECT_EQ(err.rfind("[regex] regex match failed: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(RegexTest, EmptyViewsArePatternsAndSubjectsLikeAnyOther) {
  auto empty_pattern = Regex::compile(std::string_view{});
  ASSERT_TRUE(empty_pattern) << empty_pattern.error().message();
  EXPECT_TRUE(empty_pattern->is_match("x"));
  static const Regex whole_empty = Regex::fixed("^$");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(whole_empty.is_match(std::string_view{}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// One compiled pattern used from many threads at once: each call has its own match state.
TEST(RegexTest, SharedPatternAcrossThreads) {
  static const Regex re = Regex::fixed("id=(\\d+);");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Numbers differ between threads (thread 3, round 5 looks for 300005), and the changing
        // indent moves the match. Match state shared between calls would therefore give a wrong
        // number.
        std::string want = std::to_string(t * 100000 + i);
        std::string subject = std::string(static_cast<size_t>(i % 7), ' ') + "id=" + want + ";";
        auto m = re.find(subject);
        if (!m || m->str(subject, 1) != want) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vt
