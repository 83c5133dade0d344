#pragma once

// Text helpers and hand-written scanners of rule detection. The scanners find exactly the
// start positions (and names) that these multi-line patterns find, in one pass; a regex
// engine retries `^\s*` at every line start of a long blank run and goes quadratic:
//   YARA start:  (?m)^\s*(?:(?:private|global)\s+)?rule\s+([A-Za-z_]\w*)\b   (with or without (?i))
//   Sigma title: (?mi)^\s*title\s*:\s*.+$
//   fenced YAML: (?s)```(?:yaml|yml)\s*(.*?)\s*```   (group 1)

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// Every line break one LF, no trailing white space on any line, none at either end of the
// whole, no final line break. Idempotent.
std::string normalize_newlines(std::string_view text);

// Sorts texts in byte order and drops repeats; repeats are dropped first, so a text quoted
// many times costs no more than once.
void sort_unique(std::vector<std::string>& texts);

// One YARA start: where the match begins and the rule name (group 1).
struct YaraStart {
  size_t start;
  std::string_view name;
};

// The YARA start matches, left to right; `caseless` as with (?i).
std::vector<YaraStart> yara_starts(std::string_view text, bool caseless);

// Group 1 of the first case-sensitive YARA name match, if any.
std::optional<std::string_view> yara_name(std::string_view text);

// Start positions of the Sigma title-start matches, left to right.
std::vector<size_t> sigma_title_starts(std::string_view text);

// Group 1 of the first match of the Sigma name fallback
//   (?mi)^\s*title\s*:\s*["']?([^"'\n\r]+)["']?\s*$
// (untrimmed), if any.
std::optional<std::string_view> sigma_fallback_title(std::string_view text);

// Group 1 of every fenced-YAML match, left to right.
std::vector<std::string_view> fenced_yaml_blocks(std::string_view text);

}  // namespace vt::rules
