#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// A Snort or Suricata rule found in text: its display name and normalized text.
struct SnortRule {
  std::string name;
  std::string content;
};

// Whether a line is a rule header: an action word, a protocol word, and a "(" after at
// least one more character.
bool is_snort_header(std::string_view line);

// The normalized texts of the rules quoted in a text, in the order found, without repeats.
// A rule runs from its header line to the line where its parentheses balance. Linear in the
// text: a header whose parentheses never balance costs its own length, not the rest of the
// text.
std::vector<std::string> collect_snort_rules(std::string_view text);

// The display name: the msg text, else "sid:N", else "snort_rule".
std::string snort_rule_name(std::string_view rule);

// collect_snort_rules with names.
std::vector<SnortRule> find_snort_rules(std::string_view text);

}  // namespace vt::rules
