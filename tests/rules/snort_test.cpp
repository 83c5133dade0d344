/*
 * Tests how Snort rules are recognized, collected and named. is_snort_header is held against a
 * literal pattern, and collect_snort_rules against reference_collect, a plain and slow version of
 * the same collection. That reference calls is_snort_header itself, so a wrong header decision
 * shows up in the header test and not in the comparison. Tables fix the names and contents from
 * find_snort_rules, and a last test feeds the collector 20,000 headers that stay open, an input
 * too large for the reference.
 */
#include "engine/rules/rule_text.hpp"
#include "engine/rules/snort.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace vt::rules {
namespace {

// The collection as first described: every header line appends lines until its parentheses
// balance, so an unbalanced header reads to the end of the text (quadratic; small inputs only).
std::vector<std::string> reference_collect(std::string_view text) {
  std::vector<std::string_view> lines = text::split_lines(text);
  // Only answers whether a rule was stored before; found keeps the order of first appearance.
  std::set<std::string> seen;
  std::vector<std::string> found;
  size_t i = 0;
  while (i < lines.size()) {
    // The scan moves on by one line after anything that yields no rule, and past all lines of a
    // rule that does.
    if (!is_snort_header(lines[i])) {
      ++i;
      continue;
    }
    std::string buffer;
    long depth = 0;
    bool open_seen = false;
    size_t appended = 0;
    bool closed = false;
    for (size_t j = i; j < lines.size(); ++j) {
      if (j > i) {
        buffer += '\n';
      }
      buffer += lines[j];
      ++appended;
      // A ")" before the first "(" is ignored here. Parentheses inside quoted strings count like
      // others.
      for (char c : lines[j]) {
        if (c == '(') {
          ++depth;
          open_seen = true;
        } else if (c == ')' && open_seen) {
          --depth;
        }
      }
      // Tested at the end of a line, not at each character, so the whole line joins the rule and
      // depth may be below zero: "(msg:\"x\"; sid:3;))" ends at -1 and still closes.
      if (open_seen && depth <= 0) {
        closed = true;
        break;
      }
    }
    // A header further down may still close, so only this line is given up.
    if (!closed) {
      ++i;
      continue;
    }
    std::string candidate(text::trim_ws(buffer));
    // Counts again over the whole candidate, because the loop above also stops on a surplus ")".
    // One "(" against two ")" is rejected below.
    long opens = 0, closes = 0;
    for (char c : candidate) {
      opens += c == '(';
      closes += c == ')';
    }
    std::string lower = text::ascii_lower(candidate);
    // Balanced prose such as "alert tcp users (all of them) now" is turned away here. A single ";"
    // is enough to pass.
    bool keyword = lower.find("msg:") != std::string::npos || lower.find("sid:") != std::string::npos ||
                   lower.find("content:") != std::string::npos || lower.find(';') != std::string::npos;
    if (opens != closes || !keyword) {
      ++i;
      continue;
    }
    // Normalized before the duplicate check, so copies that differ in line ends or trailing blanks
    // are one rule.
    std::string rule = normalize_newlines(candidate);
    if (seen.insert(rule).second) {
      found.push_back(rule);
    }
    // Also skips headers inside the rule, even when it was a duplicate. "alert tcp a b
    // (msg:\"m\";", "alert ip x (msg:\"q\")" and ")" reach depths 1, 1 and 0 and give one rule of
    // three lines.
    i += appended;
  }
  return found;
}

// The pattern needs a blank and then at least one character before "(". With one blank "alert tcp
// (" fails; with two, the second serves as that character.
TEST(SnortHeaderTest, ActionProtocolAndParenthesis) {
  struct Case {
    std::string line;
    bool want;
  };
  const std::vector<Case> cases = {
      {"alert tcp any any -> any 80 (msg:\"x\"; sid:1;)", true},
      {"  ALERT HTTP $HOME_NET any -> any any (", true},
      {"drop udp a b (", true},
      {"sdrop icmp x (", true},
      {"pass ip x (", true},
      {"reject tls x (", true},
      {"log dns x (", true},
      {"alert pop3 x (", true},
      {"alert tcp (", false},       // nothing between the blank and "("
      {"alert tcp  (", true},
      {"alert tcpx any (", false},
      {"alert foo any (", false},
      {"alerted tcp any (", false},
      {"warn tcp any (", false},
      {"alert tcp any any", false},
      {"x alert tcp any (", false},
      {"alert\ttcp\tany (", true},
  };
  // The header as first written, with "\s+ .+ \(" (the scanner uses an equivalent form).
  static const Regex literal = Regex::fixed(R"((?ix)
      ^ \s* (?:alert|drop|reject|pass|log|sdrop) \s+
      (?:tcp|udp|icmp|ip|http|tls|dns|ftp|smtp|ssh|dcerpc|modbus|enip|sip|dhcp|imap|pop3)
      \s+ .+ \(
  )");
  for (const Case& c : cases) {
    EXPECT_EQ(is_snort_header(c.line), c.want) << c.line;
    // Checks the pattern against the table too, since it is the judge for the random lines below.
    EXPECT_EQ(literal.is_match(c.line), c.want) << c.line;
  }
  // The long s makes "sdrop" when case is ignored. Its literal is split because "d" is a hex digit
  // and would be read as part of the escape.
  const std::vector<std::string> pieces = {"alert", "DROP", "\xC5\xBF" "drop", "tcp", "ip", "pop3", " ", "\t", "  ",
                                           "(", "x", ")", "\xE2\x80\x83"};
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    std::string line;
    int n = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < n; ++i) {
      line += pieces[rng() % pieces.size()];
    }
    ASSERT_EQ(is_snort_header(line), literal.is_match(line)) << line;
  }
}

// The name is the trimmed msg text; an empty msg falls back to the sid, as in "sid:7", and without
// either it is "snort_rule".
TEST(SnortDetectTest, RulesNamesAndLeftAlone) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> rules;  // name, content
  };
  const std::vector<Case> cases = {
      {"Suricata:\nalert http any any -> any any (msg:\"Demo\"; sid:1;)\n",
       {{"Demo", "alert http any any -> any any (msg:\"Demo\"; sid:1;)"}}},
      {"alert tcp any any -> any any (msg:\"\"; sid: 7 ;)", {{"sid:7", "alert tcp any any -> any any (msg:\"\"; sid: 7 ;)"}}},
      {"alert tcp any any -> any any (content:\"x\")", {{"snort_rule", "alert tcp any any -> any any (content:\"x\")"}}},
      {"  alert tcp any any -> any any (msg:\"  Spaced  \"; sid:2;)  ",
       {{"Spaced", "alert tcp any any -> any any (msg:\"  Spaced  \"; sid:2;)"}}},
      // Spread over lines up to the balancing ")".
      {"alert tcp $EXTERNAL_NET any -> $HOME_NET 445 (msg:\"SMB probe\";\n  flow:to_server;\n"
       "  content:\"|ff|SMB\";\r\n  sid:1000001; rev:1;)\nafter",
       {{"SMB probe", "alert tcp $EXTERNAL_NET any -> $HOME_NET 445 (msg:\"SMB probe\";\n  flow:to_server;\n"
                      "  content:\"|ff|SMB\";\n  sid:1000001; rev:1;)"}}},
      // One ")" too many: not stored; the next line is scanned again.
      {"alert tcp a b (msg:\"x\"; sid:3;))\nalert tcp a b (msg:\"y\"; sid:4;)",
       {{"y", "alert tcp a b (msg:\"y\"; sid:4;)"}}},
      // Equal after normalization: stored once.
      {"alert tcp a b (msg:\"z\"; sid:5;)\nalert tcp a b (msg:\"z\"; sid:5;)   ",
       {{"z", "alert tcp a b (msg:\"z\"; sid:5;)"}}},
      // Prose that looks like a header.
      {"alert tcp users (all of them) now", {}},
      {"Drop UDP floods (see below) quickly", {}},
      {"alert tcp never closes (msg:\"x\"; sid:9;\nand more text", {}},
      {"log ip (", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const SnortRule& r : find_snort_rules(c.text)) {
      got.emplace_back(r.name, r.content);
    }
    EXPECT_EQ(got, c.rules);
    // Runs the same texts through the reference, so the table also guards the comparison used for
    // random input.
    EXPECT_EQ(collect_snort_rules(c.text), reference_collect(c.text));
  }
}

TEST(SnortDetectTest, MatchesTheReferenceOnRandomTexts) {
  const std::vector<std::string> lines = {
      "alert tcp a b (msg:\"m\";", "alert tcp a b (msg:\"m\"; sid:1;)", "drop udp x y ((", "alert ip x (msg:\"q\")",
      ")", "))", "(", "sid:2;)", "content:\"x\"; )", "plain words", "", "  ", ") (", "log tcp any (x) (y",
      "alert tcp a b (msg:\"m\"; sid:1;)  ", "pass ftp z (;", "alert http q ( ) )"};
  std::mt19937 rng(99);
  size_t found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // At most 14 lines, which keeps the quadratic reference cheap over 3000 rounds.
    int n = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) {
      text += lines[rng() % lines.size()];
      // About one line end in five is CRLF, so rules that span lines need their line ends
      // normalized to match.
      text += (rng() % 5 == 0) ? "\r\n" : "\n";
    }
    auto want = reference_collect(text);
    found += want.size();
    // Stops at the first difference and prints its text. The comparison includes the order of the
    // rules.
    ASSERT_EQ(collect_snort_rules(text), want) << text;
  }
  EXPECT_GT(found, 500u);
}

TEST(SnortDetectTest, UnbalancedHeadersStayLinear) {
  // 20 000 headers that never close, then one ")" that closes only the last of them.
  std::string text;
  // Rereading to the end from each header would visit about 200 million lines. The final ")"
  // brings only the last header from depth 1 to 0; the one before it is at depth 2 and stays open
  // at 1.
  for (int i = 0; i < 20000; ++i) {
    text += "alert tcp any any -> any any (msg:\"open " + std::to_string(i) + "\"; sid:" + std::to_string(i) + ";\n";
  }
  text += ")\n";
  auto rules = collect_snort_rules(text);
  ASSERT_EQ(rules.size(), 1u);
  // The closing line belongs to the rule, hence the line break before ")".
  EXPECT_EQ(rules[0], "alert tcp any any -> any any (msg:\"open 19999\"; sid:19999;\n)");
  // Without the closing line nothing is a rule.
  text.resize(text.size() - 2);
  // The two bytes cut off are ")" and its line end, so the last header is open again as well.
  EXPECT_TRUE(collect_snort_rules(text).empty());
}

}  // namespace
}  // namespace vt::rules
