#pragma once

// Behaviours inferred from a report's sentences: an action on a host artifact category, with
// an optional intent, scored by how concrete the sentence is.

#include "engine/observables/observables.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vt::observables {

struct Behavior {
  std::string behavior_type;
  std::string logsource_product;  // always "windows"
  std::string logsource_category;
  std::vector<std::string> sigma_fields;
  std::vector<std::string> attack_tags;         // sorted, no repeats
  std::string evidence;                         // the sentence, clipped to 900 characters
  std::vector<std::string> source_observables;  // "{kind}={value}", then "artifact={artifact}"
  std::vector<std::string> command_lines;
  std::vector<std::string> artifacts;
  float confidence = 0;  // score / 100, within 0.45 .. 0.95
  int32_t score = 0;     // 45 .. 100

  bool operator==(const Behavior&) const = default;
};

// The behaviours of a text, given the observables extracted from it, in the order of their
// first sentence, near-duplicates collapsed. Pure; never fails.
std::vector<Behavior> infer_behaviors(std::string_view text, const std::vector<Observable>& observables);

// Adds the normalised text as a candidate when it is 25 to 1800 bytes long and its lower-cased
// form is not in `seen` yet.
void push_behavior_sentence(std::vector<std::string>& candidates, std::unordered_set<std::string>& seen,
                            std::string_view text);

// Curly quotes and no-break spaces made plain, white space runs made one space, trimmed.
std::string normalize_quotes_and_spaces(std::string_view text);

// The command-line test of behaviour inference (its word and marker lists differ from those
// of observable extraction).
bool looks_like_command_line(std::string_view text);

// Keeps the first of each group of near-duplicates of one behaviour type (evidence texts that
// contain each other or share at least 8 distinct words of 4 or more bytes); a later one with a
// higher score takes the earlier one's place.
std::vector<Behavior> collapse_similar_behaviors(std::vector<Behavior> behaviors);

}  // namespace vt::observables
