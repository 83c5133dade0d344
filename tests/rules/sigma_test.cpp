#include "engine/rules/sigma.hpp"
#include "engine/rules/rule_text.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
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
  // The prose paragraph above is not part of the YAML run the window is cut to.
  EXPECT_TRUE(rules[0].content.starts_with("logsource:"));
  EXPECT_TRUE(rules[0].content.ends_with("condition: sel"));
}

TEST(SigmaDetectTest, DetectionLedWindowSpansFortyLinesAboveAndTwoHundredFrom) {
  // Lines 0-44 are comments, 45 the logsource, 46 the detection line, then 250 body lines: the
  // window is lines 6 to 245.
  std::vector<std::string> lines;
  for (int i = 0; i < 45; ++i) {
    lines.push_back("# note " + std::to_string(i));
  }
  lines.push_back("logsource: {product: linux}");
  lines.push_back("detection:");
  for (int i = 0; i < 250; ++i) {
    lines.push_back("  k" + std::to_string(i) + ": v");
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  std::string want;
  for (size_t i = 6; i <= 245; ++i) {
    want += (i > 6 ? "\n" : "") + lines[i];
  }
  auto rules = find_sigma_rules(text);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].content, want);
}

// A rule whose "detection:" line stands more than 40 lines below its title is stored whole
// once: its detection window starts inside it and is a piece of the title-led block.
TEST(SigmaDetectTest, LongHeaderIsStoredWholeOnce) {
  // With 34 or 36 references the window starts at "status:" or "date:", a rule of its own.
  for (int refs : {20, 34, 36, 50}) {
    SCOPED_TRACE(refs);
    std::string rule = "title: Long Header\nid: 1\nstatus: test\nauthor: a\ndate: 2025-01-01\nreferences:\n";
    for (int i = 0; i < refs; ++i) {
      rule += "    - https://ref.example/" + std::to_string(i) + "\n";
    }
    rule +=
        "logsource:\n    product: windows\ndetection:\n    sel:\n        a: b\n    condition: sel\nlevel: "
        "low";
    auto rules =
        find_sigma_rules("Intro prose before the rule.\n\n" + rule + "\n\nProse after the rule, at last.");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].content, rule);
  }
}

// Windows that hold a stored title-led rule or a piece of it add nothing beside it: comments
// above the title, a window cut short by two blank lines inside a block scalar.
TEST(SigmaDetectTest, WindowsInsideAStoredRuleAddNothing) {
  const std::string commented = std::string("# Author: lab\n# License: DRL 1.1\n") + k_rule;
  const std::string two_blanks =
      std::string(k_rule) + "\nfalsepositives: |\n    first\n\n\n    second\nstatus: test";
  for (const auto& [quoted, stored] :
       std::vector<std::pair<std::string, std::string>>{{commented, k_rule}, {two_blanks, two_blanks}}) {
    SCOPED_TRACE(quoted);
    auto rules = find_sigma_rules("Prose before the rule.\n\n" + quoted + "\n\nProse after the rule.");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].content, stored);
  }
}

// A rule quoted with every line indented is stored as the same YAML at column 0 (storing
// takes the first line's indentation away, which would break the rest).
TEST(SigmaDetectTest, IndentedQuotesAreStoredDedented) {
  std::string indented;
  for (std::string_view line : text::split_lines(k_rule)) {
    indented += "    " + std::string(line) + "\n";
  }
  std::string no_title = indented.substr(indented.find("    id:"));
  for (const std::string& text :
       {"Prose before it.\n\n" + indented + "\nProse after it, as well.", "```yaml\n" + indented + "```\n",
        "```yaml\n\n" + indented + "\n```\n", "Prose.\n\n" + no_title + "\nMore prose."}) {
    SCOPED_TRACE(text);
    auto rules = find_sigma_rules(text);
    ASSERT_EQ(rules.size(), 1u);
    std::string want = text.find("title:") == std::string::npos
                           ? std::string(k_rule).substr(std::string(k_rule).find("id:"))
                           : std::string(k_rule);
    EXPECT_EQ(rules[0].content, want);
  }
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

// A line that ends the YAML run before it: a document marker, or after a blank line (or at the
// text's start) a line at column 0 that is no key line, list item or comment.
bool reference_boundary(std::string_view line, bool after_blank) {
  static const Regex marker = Regex::fixed(R"(^(?:---|\.\.\.)(?:[ \t]|$))");
  static const Regex column0 = Regex::fixed(R"(^\S)");
  static const Regex yaml_line =
      Regex::fixed(R"(^(?:#|-(?:[ \t]|$)|[^\s\-?:,\[\]{}#&*!|>'"%@`][^ \t]*?[ \t]*:(?:[ \t]|$)))");
  if (marker.is_match(line)) {
    return true;
  }
  return after_blank && column0.is_match(line) && !yaml_line.is_match(line);
}

// The text without the leading spaces all its non-blank lines share.
std::string reference_dedent(const std::string& text) {
  static const Regex indent = Regex::fixed(R"((?m)^( *)\S)");
  size_t common = std::string::npos;
  for (const Match& m : indent.find_all(text)) {
    common = std::min(common, m.str(text, 1).size());
  }
  if (common == std::string::npos || common == 0) {
    return text;
  }
  std::string out;
  for (std::string_view line : text::split_lines(text)) {
    size_t spaces =
        std::min(common, line.find_first_not_of(' ') == std::string_view::npos ? line.size()
                                                                               : line.find_first_not_of(' '));
    out += std::string(line.substr(spaces)) + "\n";
  }
  return out;
}

// The three collectors as first described, with the patterns themselves and a plain walk of
// each detection window (slow; small inputs only), each block and window cut to its YAML run.
std::vector<std::string> reference_sigma_texts(std::string_view text) {
  static const Regex fenced = Regex::fixed(R"((?s)```(?:yaml|yml)\s*(.*?)\s*```)");
  static const Regex title = Regex::fixed(R"((?mi)^\s*title\s*:\s*.+$)");
  std::vector<std::string> list;
  std::vector<std::pair<size_t, size_t>> blocks;  // content lines of stored title-led blocks
  for (const Match& m : fenced.find_all(text)) {
    // With the first line's indentation, when the block starts on a line of its own.
    size_t at = m.start(1);
    size_t lf = at == 0 ? std::string::npos : std::string(text).rfind('\n', at - 1);
    std::string first_indent;
    if (lf != std::string::npos &&
        std::string(text.substr(lf + 1, at - lf - 1)).find_first_not_of(' ') == std::string::npos) {
      first_indent = std::string(text.substr(lf + 1, at - lf - 1));
    }
    std::string block(text::trim_ws(reference_dedent(first_indent + std::string(m.str(text, 1)))));
    if (is_sigma_candidate(block)) {
      list.push_back(normalize_newlines(block));
    }
  }
  std::string copy;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      copy += '\n';
      i += (i + 1 < text.size() && text[i + 1] == '\n') ? 1 : 0;
    } else {
      copy += text[i];
    }
  }
  std::vector<size_t> starts;
  for (const Match& m : title.find_all(copy)) {
    starts.push_back(m.start());
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : copy.size();
    std::string segment = copy.substr(starts[k], end - starts[k]);
    size_t cut = segment.size();
    std::vector<std::string_view> seg_lines = text::split_lines(segment);
    size_t title_line = 0;
    while (text::is_blank(seg_lines[title_line])) {
      ++title_line;
    }
    size_t line_start = 0;
    for (size_t j = 0; j < seg_lines.size(); ++j) {
      if (j > title_line && reference_boundary(seg_lines[j], text::is_blank(seg_lines[j - 1]))) {
        cut = line_start;
        break;
      }
      line_start += seg_lines[j].size() + 1;
    }
    for (const char* marker :
         {"\n```", "\n---", "\nrule ", "\nalert ", "\nprivate rule ", "\nglobal rule "}) {
      size_t at = segment.find(marker);
      if (at != std::string::npos && at > 0) {
        cut = std::min(cut, at);
      }
    }
    std::string block = normalize_newlines(reference_dedent(segment.substr(0, cut)));
    if (is_sigma_candidate(block)) {
      list.push_back(block);
      // Its content lines, counted in the copy (the text's lines when no CR stands alone).
      std::string region = segment.substr(0, cut);
      size_t lead = region.size() - text::trim_ws_start(region).size();
      size_t first = static_cast<size_t>(std::count(copy.begin(), copy.begin() + starts[k] + lead, '\n'));
      blocks.push_back({first, first + static_cast<size_t>(std::count(block.begin(), block.end(), '\n'))});
    }
  }
  const bool lone_cr = std::regex_search(std::string(text), std::regex("\r(?!\n)"));
  std::vector<std::string_view> lines = text::split_lines(text);
  for (size_t l = 0; l < lines.size(); ++l) {
    if (!text::trim_ws_start(lines[l]).starts_with("detection:")) {
      continue;
    }
    size_t limit = std::min(lines.size(), l + 200);
    size_t end = limit;
    for (size_t i = l + 1; i < limit; ++i) {
      if (text::is_blank(lines[i]) && text::is_blank(lines[i - 1])) {
        end = i;
        break;
      }
    }
    size_t begin = l < 40 ? 0 : l - 40;
    for (size_t i = 0; i <= l; ++i) {
      if (reference_boundary(lines[i], i == 0 || text::is_blank(lines[i - 1]))) {
        begin = std::max(begin, i + 1);
      }
    }
    for (size_t i = l + 1; i < end; ++i) {
      if (reference_boundary(lines[i], text::is_blank(lines[i - 1]))) {
        end = i;
        break;
      }
    }
    std::string joined;
    for (size_t i = begin; i < end; ++i) {
      joined += i > begin ? "\n" : "";
      joined += lines[i];
    }
    // A window whose YAML lines (comments and blank lines at its ends aside) lie inside a
    // stored title-led block holds that rule or a piece of it.
    static const Regex outside_yaml = Regex::fixed(R"(^(?:\s*|\ *#.*)$)");
    size_t first = begin;
    while (first + 1 < end && outside_yaml.is_match(lines[first])) {
      ++first;
    }
    size_t last = end - 1;
    while (last > first && outside_yaml.is_match(lines[last])) {
      --last;
    }
    bool piece = false;
    for (const auto& [bf, bl] : blocks) {
      piece = piece || (!lone_cr && bf <= first && last <= bl);
    }
    if (piece) {
      continue;
    }
    if (std::count(joined.begin(), joined.end(), ':') > 5 && is_sigma_candidate(reference_dedent(joined))) {
      list.push_back(normalize_newlines(reference_dedent(joined)));
    }
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

TEST(SigmaDetectTest, MatchesTheReferenceOnRandomTexts) {
  const std::vector<std::string> lines = {
      "title: T1", "Title : 'T2'", "title:", "logsource:", "  product: windows", "logsource: {p: 1}",
      "detection:", "  detection:", "detection: {a: 1}", "detection:   ", "  sel:", "    a: b",
      "  condition: sel", "level: high", "a: 1", "b: c: d", "- x", "---", "```yaml", "```yml", "```",
      "```YAML", "rule A { condition: true }", "alert tcp a b (msg:\"m\"; sid:1;)", "prose words", "", "  ",
      "Prose, with: a colon.", "Note: a key-like line", "\"title\": quoted", "...", "  - item", "# comment",
      "{detection: x}", "\tdetection: tab", "title: T3", "a :b: c", "detection :", "key with space: v"};
  std::mt19937 rng(2024);
  size_t found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Some texts are long enough for the 40 lines above and 200 from a detection line to bind.
    int n = 1 + static_cast<int>(rng() % (round % 20 == 0 ? 300 : 30));
    for (int i = 0; i < n; ++i) {
      text += lines[rng() % lines.size()];
      text += rng() % 6 == 0 ? "\r\n" : (rng() % 9 == 0 ? "   \n" : "\n");
    }
    std::vector<std::string> want = reference_sigma_texts(text);
    found += want.size();
    std::vector<std::string> got;
    for (const SigmaRule& r : find_sigma_rules(text)) {
      got.push_back(r.content);
    }
    ASSERT_EQ(got, want) << text;
  }
  EXPECT_GT(found, 300u);
}

}  // namespace
}  // namespace vt::rules
