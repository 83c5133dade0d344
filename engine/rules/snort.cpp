#include "engine/rules/snort.hpp"

#include "engine/rules/rule_text.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <cstdint>
#include <optional>
#include <unordered_set>

namespace vt::rules {

namespace {

// "\s+ .+ \(" is written "\s .+ \(": the same lines match (".+" takes the further spaces),
// without retrying ".+" for every split of a long run of spaces.
const Regex& header_re() {
  static const Regex re = Regex::fixed(R"((?ix)
      ^ \s* (?:alert|drop|reject|pass|log|sdrop) \s+
      (?:tcp|udp|icmp|ip|http|tls|dns|ftp|smtp|ssh|dcerpc|modbus|enip|sip|dhcp|imap|pop3)
      \s .+ \(
  )");
  return re;
}

const Regex& msg_re() {
  static const Regex re = Regex::fixed(R"re((?is)\bmsg\s*:\s*"([^"]+)")re");
  return re;
}

const Regex& sid_re() {
  static const Regex re = Regex::fixed(R"((?i)\bsid\s*:\s*(\d+)\s*;)");
  return re;
}

// ";" anywhere, or "msg:", "sid:" or "content:" in any letter case: each ends in ":".
bool has_rule_keyword(std::string_view line) {
  if (line.find(';') != std::string_view::npos) {
    return true;
  }
  for (size_t c = line.find(':'); c != std::string_view::npos; c = line.find(':', c + 1)) {
    for (std::string_view word : {std::string_view("msg"), std::string_view("sid"), std::string_view("content")}) {
      if (c >= word.size() && text::iequals_ascii(line.substr(c - word.size(), word.size()), word)) {
        return true;
      }
    }
  }
  return false;
}

struct LineCounts {
  int64_t opens = 0;
  int64_t closes = 0;
};

LineCounts count_parens(std::string_view line) {
  LineCounts c;
  for (char ch : line) {
    c.opens += ch == '(';
    c.closes += ch == ')';
  }
  return c;
}

// The depth a header line leaves: "(" counts from the start, ")" only after the first "(".
int64_t header_depth(std::string_view line) {
  int64_t depth = 0;
  bool open_seen = false;
  for (char ch : line) {
    if (ch == '(') {
      ++depth;
      open_seen = true;
    } else if (ch == ')' && open_seen) {
      --depth;
    }
  }
  return depth;
}

}  // namespace

bool is_snort_header(std::string_view line) {
  // Cheap refusals first: the shortest header ("log ip x(") has 9 bytes, and after leading
  // ASCII blanks an action word starts with a, d, l, p, r or s (or a non-ASCII letter that
  // matches s when case is ignored).
  if (line.size() < 9) {
    return false;
  }
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= 9 && line[i] <= 13))) {
    ++i;
  }
  if (i < line.size() && static_cast<unsigned char>(line[i]) < 0x80) {
    char c = static_cast<char>(line[i] | 0x20);
    if (c != 'a' && c != 'd' && c != 'l' && c != 'p' && c != 'r' && c != 's') {
      return false;
    }
  }
  return header_re().is_match(line);
}

std::vector<std::string> collect_snort_rules(std::string_view text) {
  const std::vector<std::string_view> lines = text::split_lines(text);
  const size_t n = lines.size();
  // Most texts quote no rule: find the first header before building anything.
  size_t first_header = 0;
  while (first_header < n && !is_snort_header(lines[first_header])) {
    ++first_header;
  }
  if (first_header == n) {
    return {};
  }
  // Prefix sums over lines: net depth change, "(" and ")" counts, lines with a keyword.
  std::vector<int64_t> depth(n + 1, 0);
  std::vector<int64_t> opens(n + 1, 0);
  std::vector<int64_t> closes(n + 1, 0);
  std::vector<uint32_t> keyword_lines(n + 1, 0);
  for (size_t j = 0; j < n; ++j) {
    LineCounts c = count_parens(lines[j]);
    depth[j + 1] = depth[j] + c.opens - c.closes;
    opens[j + 1] = opens[j] + c.opens;
    closes[j + 1] = closes[j] + c.closes;
    keyword_lines[j + 1] = keyword_lines[j] + (has_rule_keyword(lines[j]) ? 1 : 0);
  }
  // next_lower[x]: the first y > x with depth[y] < depth[x] (n + 1 when none).
  std::vector<size_t> next_lower(n + 1, n + 1);
  {
    std::vector<size_t> stack;
    for (size_t x = n + 1; x-- > 0;) {
      while (!stack.empty() && depth[stack.back()] >= depth[x]) {
        stack.pop_back();
      }
      next_lower[x] = stack.empty() ? n + 1 : stack.back();
      stack.push_back(x);
    }
  }

  std::vector<std::string> found;
  std::unordered_set<std::string> seen;
  size_t i = first_header;
  while (i < n) {
    if (!is_snort_header(lines[i])) {
      ++i;
      continue;
    }
    // The collection stops after the first line m >= i where the running depth is <= 0.
    int64_t d = header_depth(lines[i]);
    size_t m = i;
    if (d > 0) {
      // After line m > i the depth is d + depth[m+1] - depth[i+1]. Each step down the chain
      // lowers the depth by at least one, so this walks at most d steps.
      int64_t target = depth[i + 1] - d;
      size_t y = next_lower[i + 1];
      while (y <= n && depth[y] > target) {
        y = next_lower[y];
      }
      if (y > n) {
        ++i;  // never balances before the text ends
        continue;
      }
      m = y - 1;
    }
    if (opens[m + 1] - opens[i] != closes[m + 1] - closes[i] || keyword_lines[m + 1] == keyword_lines[i]) {
      ++i;
      continue;
    }
    std::string buffer;
    for (size_t j = i; j <= m; ++j) {
      if (j > i) {
        buffer.push_back('\n');
      }
      buffer.append(lines[j]);
    }
    std::string rule = normalize_newlines(text::trim_ws(buffer));
    if (seen.insert(rule).second) {
      found.push_back(std::move(rule));
    }
    i = m + 1;
  }
  return found;
}

std::string snort_rule_name(std::string_view rule) {
  if (auto m = msg_re().find(rule)) {
    std::string name(text::trim_ws(m->str(rule, 1)));
    if (!name.empty()) {
      return name;
    }
  }
  if (auto m = sid_re().find(rule)) {
    return "sid:" + std::string(m->str(rule, 1));
  }
  return "snort_rule";
}

std::vector<SnortRule> find_snort_rules(std::string_view text) {
  std::vector<SnortRule> out;
  for (std::string& rule : collect_snort_rules(text)) {
    std::string name = snort_rule_name(rule);
    out.push_back({std::move(name), std::move(rule)});
  }
  return out;
}

}  // namespace vt::rules
