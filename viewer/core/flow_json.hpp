#pragma once

// The attack-flow text that the console program stores per item (`item_attack_flows.flow_json`):
// one JSON array of steps, read strictly. Anything outside the shape below rejects the whole
// flow, and a rejected flow is shown like a missing one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::viewer {

// One evidence sentence of a step, with the terms it matched.
struct UiEvidenceSnippet {
  std::string sentence;
  std::vector<std::string> matched_terms;
  friend bool operator==(const UiEvidenceSnippet&, const UiEvidenceSnippet&) = default;
};

// One step of a flow. Only `label` is required; the other fields are absent when the key is
// missing or null.
struct UiFlowNode {
  std::optional<uint64_t> order;
  std::string label;
  std::optional<std::string> title;
  std::optional<std::string> detail;
  std::optional<std::string> kind;
  std::optional<float> confidence;
  std::optional<std::vector<std::string>> matched_terms;
  std::optional<std::vector<UiEvidenceSnippet>> evidence;
  friend bool operator==(const UiFlowNode&, const UiFlowNode&) = default;
};

// Deeper nesting than this, anywhere in the text, rejects the flow.
inline constexpr size_t k_flow_max_depth = 128;

// The steps of a flow text, or nothing when the text is not a flow:
// - exactly one JSON array, only JSON white space around it, UTF-8 without a byte-order mark;
// - each step (and each evidence snippet) an object with its keys in any order (unknown keys
//   skipped whatever their value, a key twice rejects), or an array of all its field values in
//   field order (null where the field is optional);
// - `order` a non-negative integer that fits 64 bits, `confidence` any number (kept as a 32-bit
//   float), text fields strings, lists arrays of strings or of snippets.
// Linear in the length of the text; never throws.
std::optional<std::vector<UiFlowNode>> parse_flow_json(std::string_view text);

}  // namespace vt::viewer
