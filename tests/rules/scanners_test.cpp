/*
 * Checks hand-written scanners for YARA rule starts and names, Sigma title lines and fenced YAML
 * blocks against the regular expressions they stand in for. expect_same runs every scanner and its
 * pattern on one text; a table of edge cases and a seeded random generator supply the texts. A
 * separate table covers normalize_newlines, including that a second pass changes nothing.
 */
#include "engine/rules/rule_text.hpp"
#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vt::rules {
namespace {

// The leading \s* of the patterns belongs to the match, so a start can lie on a blank line above
// the keyword: in "\n\n  rule a\n" it is 0.
std::vector<size_t> regex_starts(const Regex& re, std::string_view text) {
  std::vector<size_t> out;
  for (const Match& m : re.find_all(text)) {
    out.push_back(m.start());
  }
  return out;
}

// Ignores case, as yara_starts does when passed true. The \s+ after a modifier may cross a line
// end, so "private\nrule q" is one start.
const Regex& yara_start_re() {
  static const Regex re = Regex::fixed(R"((?mi)^\s*(?:(?:private|global)\s+)?rule\s+[A-Za-z_]\w*\b)");
  return re;
}
// Respects case, unlike the start pattern: "RULE X" has a start but gives no name here.
const Regex& yara_name_re() {
  static const Regex re = Regex::fixed(R"((?m)^\s*(?:(?:private|global)\s+)?rule\s+([A-Za-z_]\w*)\b)");
  return re;
}
// The value may stand on a later line, because \s* after the colon crosses line ends. For "title:
// " it leaves one space to .+, so a blank value still counts, whereas "title:\n\n" has nothing .+
// can take.
const Regex& title_start_re() {
  static const Regex re = Regex::fixed(R"((?mi)^\s*title\s*:\s*.+$)");
  return re;
}
// Only white space may follow the closing quote, so "TITLE: \"a\" b" fails. An unquoted value
// keeps its trailing blanks, since the group takes them before \s* can.
const Regex& title_fallback_re() {
  static const Regex re = Regex::fixed(R"re((?mi)^\s*title\s*:\s*["']?([^"'\n\r]+)["']?\s*$)re");
  return re;
}
// The lazy group ends at the first closing fence and the \s* on both sides keep outer blanks out
// of it. The tag is matched in lower case only, and a fence that never closes gives no block.
const Regex& fenced_re() {
  static const Regex re = Regex::fixed(R"((?s)```(?:yaml|yml)\s*(.*?)\s*```)");
  return re;
}

// Returns how many matches the patterns found, to show a table exercised them.
size_t expect_same(std::string_view text) {
  SCOPED_TRACE(::testing::Message() << "text: [" << text << "]");
  std::vector<size_t> got;
  for (const YaraStart& s : yara_starts(text, true)) {
    got.push_back(s.start);
  }
  EXPECT_EQ(got, regex_starts(yara_start_re(), text));
  // Pairs the start with the name, so a wrong name at the right place is noticed too.
  std::vector<std::pair<size_t, std::string>> named, want_named;
  for (const YaraStart& s : yara_starts(text, false)) {
    named.emplace_back(s.start, std::string(s.name));
  }
  for (const Match& m : yara_name_re().find_all(text)) {
    want_named.emplace_back(m.start(), std::string(m.str(text, 1)));
  }
  EXPECT_EQ(named, want_named);
  auto first = yara_name_re().find(text);
  // nullopt means that no rule was found, which the comparison keeps apart from an empty name.
  EXPECT_EQ(yara_name(text), first ? std::optional<std::string_view>(first->str(text, 1)) : std::nullopt);

  EXPECT_EQ(sigma_title_starts(text), regex_starts(title_start_re(), text));
  auto fb = title_fallback_re().find(text);
  EXPECT_EQ(sigma_fallback_title(text), fb ? std::optional<std::string_view>(fb->str(text, 1)) : std::nullopt);

  std::vector<std::string_view> blocks;
  for (const Match& m : fenced_re().find_all(text)) {
    blocks.push_back(m.str(text, 1));
  }
  EXPECT_EQ(fenced_yaml_blocks(text), blocks);
  return got.size() + named.size() + blocks.size() + regex_starts(title_start_re(), text).size() + (fb ? 1 : 0);
}

TEST(RuleScannersTest, AgreeWithThePatternsOnCraftedTexts) {
  const std::vector<std::string> cases = {
      "",
      "rule a { condition: true }",
      "\n\n  rule a\n",
      "Rule Upper {}\nRULE X\nprivate rule p\nglobal  rule g\nprivate\nrule q\nprivaterule z\nrule\n\nname",
      "rule 1bad\nrule _ok\nrule \xC5\xBF" "x\nrule \xE2\x84\xAA" "x\nrule a\xC3\xA9\xCC\x81 b",
      "rule\t\tname\nxrule a\n rule  b",
      "title: x\ntitle:\n\n  value\ntitle:   \n",
      "title:\n\n",
      "Title : 'quoted' \nTITLE: \"a\" b\ntitle: \"a\"  \ntitle:\"\"\n  title: x\"y\"",
      "title: a\r\ntitle:  \r\n\r\ntitle: \"x\"\r\n",
      "titles: x\n title :\ttab\n",
      "title:  ",
      "title: \"a\"   \"",
      "```yaml\ntitle: a\n```\n```yml   x  ```\n```YAML\nb\n```\n``````yaml```",
      "```yaml  \n\n  ```",
      "````yaml a ``` b ```yaml c",
      "```yaml never closed\n   ",
      "rule\xC2\x85" "a\nglobal\xE1\xA0\x8E" "rule g\n\xC2\x85rule n\n"
      "title:\xC2\x85" "x\ntitle \xE1\xA0\x8E: \"y\"\xC2\x85",
      "```yaml\xC2\x85" "a\xE1\xA0\x8E```",
  };
  for (const std::string& text : cases) {
    expect_same(text);
  }
}

TEST(RuleScannersTest, AgreeWithThePatternsOnRandomTexts) {
  // U+2003 and U+0085 are white space in Unicode and U+180E is not, so these pieces show whether
  // scanners and \s agree on such characters.
  const std::vector<std::string> pieces = {
      "rule", "Rule", "RULE", "private", "global", " ", "  ", "\t", "\n", "\n", "\r\n", "\r", "a", "_x1", "9",
      "title", "Title", ":", ":", "\"", "'", "x y", "```", "yaml", "yml", "}", "é", "\xE2\x80\x83", "detection",
      "\xC2\x85", "\xE1\xA0\x8E"};
  std::mt19937 rng(4242);
  size_t found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int n = 1 + static_cast<int>(rng() % 25);
    for (int i = 0; i < n; ++i) {
      // No separator is added, so joined words such as "privaterule" turn up as well.
      text += pieces[rng() % pieces.size()];
    }
    found += expect_same(text);
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(found, 1000u);
}

// Outer blank lines and the first line's indentation go, while inner blank lines and deeper
// indentation stay. A lone CR is a line end of its own, so "a\r\r\nb" has two.
TEST(NormalizeNewlinesTest, Forms) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\rc\n", "a\nb\nc"},
      {"  \n\n  rule x  \t\n    body   \n\n\n  end \n\n", "rule x\n    body\n\n\n  end"},
      {"a\r\r\nb", "a\n\nb"},
      {"", ""},
      {" \n \r\n ", ""},
      {"x\xE2\x80\x83\ny", "x\ny"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_newlines(c.in), c.out) << c.in;
    EXPECT_EQ(normalize_newlines(normalize_newlines(c.in)), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vt::rules
