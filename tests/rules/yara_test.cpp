#include "engine/rules/detect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::rules {
namespace {

std::vector<std::string> names(const std::vector<FoundRule>& rules) {
  std::vector<std::string> out;
  for (const FoundRule& r : rules) {
    out.push_back(r.name);
  }
  return out;
}

const char* const k_two_rules =
    "Our team wrote these rules.\n"
    "\n"
    "rule Beta_Loader : loader\n"
    "{\n"
    "    meta:\n"
    "        author = \"lab\"\n"
    "    strings:\n"
    "        $s1 = \"beta\" ascii\n"
    "    condition:\n"
    "        $s1\n"
    "}\n"
    "Some prose after the first rule.\n"
    "private rule Alpha_Helper {\n"
    "    strings:\n"
    "        $a = { 6A 40 68 00 30 00 00 }\n"
    "    condition:\n"
    "        $a\n"
    "}\n";

TEST(YaraDetectTest, FindsEachRuleWithItsNameInByteOrder) {
  auto rules = find_yara_rules(k_two_rules);
  ASSERT_EQ(rules.size(), 2u);
  // Sorted by text: the first block begins with the blank line's content stripped.
  EXPECT_EQ(names(rules), (std::vector<std::string>{"Alpha_Helper", "Beta_Loader"}));
  EXPECT_EQ(rules[0].content,
            "private rule Alpha_Helper {\n    strings:\n        $a = { 6A 40 68 00 30 00 00 }\n    condition:\n"
            "        $a\n}");
  EXPECT_EQ(rules[1].content.substr(0, 25), "rule Beta_Loader : loader");
  EXPECT_TRUE(rules[1].content.ends_with("$s1\n}"));
  EXPECT_EQ(rules[1].kind, ArtifactKind::yara);
}

TEST(YaraDetectTest, NormalizesLineEndsAndTrailingSpaces) {
  auto rules = find_yara_rules("rule crlf {  \r\n  condition:   \r\n    true\r\n}\r\n");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].content, "rule crlf {\n  condition:\n    true\n}");
}

TEST(YaraDetectTest, QuotedTwiceGivesOneRule) {
  std::string text = std::string(k_two_rules) + "\nAgain, for reference:\n" + k_two_rules;
  EXPECT_EQ(find_yara_rules(text).size(), 2u);
  std::string spaced = "rule a { condition: true }\n\nrule a { condition: true }   \n";
  EXPECT_EQ(find_yara_rules(spaced).size(), 1u);
}

TEST(YaraDetectTest, BlockBoundsWithoutConditionOrBrace) {
  // No "condition:": the block runs to the next rule start.
  auto rules = find_yara_rules("rule first {\n strings: $s = \"x\"\n text text\nrule second { condition: true }");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].content, "rule first {\n strings: $s = \"x\"\n text text");
  // The first "condition:" in any case ends at its brace, past look-alikes of either case
  // before it (each case's candidates are searched on their own).
  rules = find_yara_rules("rule mixed { strings: $s = \"Cc cC CONDITIONS\" COnDiTiOn: $s }\n trailing");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].content, "rule mixed { strings: $s = \"Cc cC CONDITIONS\" COnDiTiOn: $s }");
  // A "condition:" with no "}" after it: to the end of the text.
  rules = find_yara_rules("rule open { condition: $s1 and\n more words");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].content, "rule open { condition: $s1 and\n more words");
}

TEST(YaraDetectTest, ShapeContentAndCaseRules) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      // Capitals are found but named by the lower-case name pattern only.
      {"Rule Upper { condition: true }", {"yara_rule"}},
      {"RULE UPPER { strings: $s = \"a\" }", {"yara_rule"}},
      {"global rule G { condition: true }", {"G"}},
      // A tab after the keyword fails the shape test...
      {"rule\tTabbed { condition: true }", {}},
      // ...unless a later line starts with the keyword and a blank.
      {"rule\tTabbed { meta:\nrule 1 }", {"Tabbed"}},
      // No content marker: dropped.
      {"rule of_thumb is to ask first.", {}},
      {"rule Plain { x }", {}},
      {"rule Hashy { \"sha256\" }", {"Hashy"}},
      {"rule Dollar { $1 }", {"Dollar"}},
      // Prose that only mentions rules.
      {"The rule we follow: be kind.\nAs a rule, condition: none.", {}},
      {"ruled { condition: x }", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(find_yara_rules(c.text)), c.names) << c.text;
  }
}

}  // namespace
}  // namespace vt::rules
