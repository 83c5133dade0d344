#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// True when the text has a "detection:" line (first or after a line feed) and reads strictly
// as one YAML document (nothing after it, no key twice in a mapping) whose top level is a
// mapping with "detection" and "title" or "logsource".
bool is_sigma_candidate(std::string_view text);

// A Sigma rule found in text: its display name and normalized text.
struct SigmaRule {
  std::string name;
  std::string content;
};

// The Sigma rules of a text from fenced YAML blocks, title-led blocks and detection-led
// windows, in byte order of their normalized texts, without repeats. Blocks and windows are
// cut to the YAML run they hold (no prose paragraph, no document marker inside), read at
// column 0 when every line is indented, and a window inside a stored title-led block is not
// stored beside it.
std::vector<SigmaRule> find_sigma_rules(std::string_view text);

}  // namespace vt::rules
