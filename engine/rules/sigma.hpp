#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// True when the text has a "detection:" line (first or after a line feed) and parses as one
// YAML document whose top level is a mapping with "detection" and "title" or "logsource".
bool is_sigma_candidate(std::string_view text);

// A Sigma rule found in text: its display name and normalized text.
struct SigmaRule {
  std::string name;
  std::string content;
};

// The Sigma rules of a text from fenced YAML blocks, title-led blocks and detection-led
// windows, in byte order of their normalized texts, without repeats.
std::vector<SigmaRule> find_sigma_rules(std::string_view text);

}  // namespace vt::rules
