#include "engine/rules/sigma.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::rules {
namespace {

const char* const k_rule =
    "title: Suspicious Encoded PowerShell\n"
    "id: 5b1c2d3e-0000-4000-8000-000000000001\n"
    "logsource:\n"
    "  product: windows\n"
    "  category: process_creation\n"
    "detection:\n"
    "  selection:\n"
    "    Image|endswith: '\\powershell.exe'\n"
    "    CommandLine|contains: ' -enc '\n"
    "  condition: selection\n"
    "level: high";

std::vector<std::string> names(const std::vector<SigmaRule>& rules) {
  std::vector<std::string> out;
  for (const SigmaRule& r : rules) {
    out.push_back(r.name);
  }
  return out;
}

TEST(IsSigmaCandidateTest, NeedsDetectionAndTitleOrLogsource) {
  struct Case {
    std::string text;
    bool want;
  };
  const std::vector<Case> cases = {
      {k_rule, true},
      {"detection:\n  a: 1\ntitle: x", true},
      {"  detection: {a: 1}\nlogsource: {product: linux}", false},  // indented first key: not one mapping
      {"logsource: {product: linux}\ndetection: {a: 1}", true},
      {"title: x\nlogsource: y\nnotes: detection: is mentioned", false},  // no top-level detection
      {"title: x\n detection: y", false},                                 // only an indented line
      {"title: x\ndetection: y\n---\ntitle: z\ndetection: w", false},     // two documents
      {"title: [unclosed\ndetection: y", false},                          // does not parse
      {"- title: x\n- detection: y\ndetection: z", false},
      {"detection: y", false},
      {"detection:\n  s: 1\nauthor: me", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_sigma_candidate(c.text), c.want) << c.text;
  }
}

TEST(SigmaDetectTest, FencedBlockWithTitle) {
  std::string text = std::string("Hunting query:\n```yaml\n") + k_rule + "\n```\nThat is all.";
  auto rules = find_sigma_rules(text);
  ASSERT_EQ(rules.size(), 1u);  // the title-led collector finds the same text
  EXPECT_EQ(rules[0].name, "Suspicious Encoded PowerShell");
  EXPECT_EQ(rules[0].content, k_rule);
}

TEST(SigmaDetectTest, QuotedTwiceGivesOneRule) {
  std::string crlf;
  for (char c : std::string(k_rule)) {
    crlf += c == '\n' ? std::string("  \r\n") : std::string(1, c);
  }
  std::string text = std::string(k_rule) + "\n---\n" + crlf + "\r\n";
  EXPECT_EQ(names(find_sigma_rules(text)), std::vector<std::string>{"Suspicious Encoded PowerShell"});
}

TEST(SigmaDetectTest, CapitalFenceIsLeftToTheOtherCollectors) {
  std::string text = std::string("```YAML\n") + k_rule + "\n```";
  auto rules = find_sigma_rules(text);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].content, k_rule);
}

TEST(SigmaDetectTest, TwoRulesInOneFenceAreFoundSeparately) {
  std::string text =
      "```yaml\ntitle: First\nlogsource: {product: linux}\ndetection:\n  sel: {a: 1}\n  condition: sel\n---\n"
      "title: Second\nlogsource: {product: linux}\ndetection:\n  sel: {b: 2}\n  condition: sel\n```\n";
  EXPECT_EQ(names(find_sigma_rules(text)), (std::vector<std::string>{"First", "Second"}));
}

TEST(SigmaDetectTest, NamesWithoutAUsableYamlTitle) {
  // No title key: the fallback pattern names it from any title line, else "sigma_rule".
  std::string no_title =
      "```yml\nlogsource:\n  product: windows\ndetection:\n  sel:\n    title: 'Nested Name'\n  condition: sel\n```";
  EXPECT_EQ(names(find_sigma_rules(no_title)), std::vector<std::string>{"Nested Name"});
  std::string bare = "```yaml\nlogsource: {product: windows}\ndetection:\n  sel: {a: 1}\n  condition: sel\n```";
  EXPECT_EQ(names(find_sigma_rules(bare)), std::vector<std::string>{"sigma_rule"});
  // A title that is no string: the fallback reads the line.
  std::string number = "title: 1234\nlogsource: {product: windows}\ndetection:\n  sel: {a: 1}\n  condition: sel";
  EXPECT_EQ(names(find_sigma_rules(number)), std::vector<std::string>{"1234"});
  std::string tagged = "title: !!str 99\nlogsource: {product: windows}\ndetection:\n  sel: {a: 1}";
  EXPECT_EQ(names(find_sigma_rules(tagged)), std::vector<std::string>{"99"});
}

TEST(SigmaDetectTest, DetectionLedWindow) {
  // No title line and no fence: found from its "detection:" line with the lines above it.
  std::string text =
      "Paste this into your SIEM:\n\nlogsource:\n  product: linux\n  service: auditd\ndetection:\n"
      "  sel:\n    type: EXECVE\n    a0: curl\n  condition: sel\n\n\nUnrelated: text after two blank lines.";
  auto rules = find_sigma_rules(text);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].name, "sigma_rule");
  EXPECT_TRUE(rules[0].content.starts_with("Paste this into your SIEM:\n\nlogsource:"));
  EXPECT_TRUE(rules[0].content.ends_with("condition: sel"));
}

TEST(SigmaDetectTest, LooksLikeARuleButIsNot) {
  const std::vector<std::string> texts = {
      "title: Quarterly report\nlogsource: our SOC\nsummary: nothing to see",   // no detection
      "```yaml\ntitle: x\nlogsource: y\n```",                                  // no detection
      "title: x\ndetection: [unclosed\n",                                     // does not parse
      "The detection: engine flagged it. title: none. logsource: many. a: b: c: d:",
      "",
  };
  for (const std::string& t : texts) {
    EXPECT_TRUE(find_sigma_rules(t).empty()) << t;
  }
}

}  // namespace
}  // namespace vt::rules
