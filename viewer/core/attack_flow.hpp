#pragma once

// The "Attack Flow" window's logic: reading an item's flow, and what each card shows. The
// window reads and parses the flow anew in every frame it draws; nothing is cached.

#include "shared/db.hpp"
#include "viewer/core/flow_json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::viewer {

// The item's flow from `item_attack_flows`, or nothing when the statement fails, there is no
// row, the value is not text or the text is not a flow. No error is kept or shown.
std::optional<std::vector<UiFlowNode>> load_attack_flow(db::Database& db, int64_t item_id);

// False for the 27 generic terms (compared lower-cased), true for every other term.
bool is_specific_flow_term(std::string_view term);

// The specific terms, whole and in their order (duplicates kept).
std::vector<std::string> filter_matched_terms(const std::vector<std::string>& terms);

// The icon of a phase kind (exact, case-sensitive); ◆ for any other kind or none.
std::string_view flow_phase_icon(const std::optional<std::string>& kind);

// The step number shown: `order` when present, else the 0-based position + 1.
uint64_t flow_step_number(const UiFlowNode& node, size_t position);

// "{icon} {n}. {label}"
std::string flow_card_heading(const UiFlowNode& node, size_t position);

// The title line: the stored title, unless it is absent, blank or equal to the label.
std::optional<std::string> flow_card_title(const UiFlowNode& node);

// "Matched: a, b" of the specific terms; the detail when there are no terms at all; nothing
// when every term is generic or neither is present.
std::optional<std::string> flow_card_terms_line(const UiFlowNode& node);

// The confidence clamped to [0, 1] and its text "Confidence: {}%", the percentage computed in
// 32-bit float and rounded to nearest with halves to even.
struct ConfidenceBar {
  float fraction = 0;
  std::string text;
};
ConfidenceBar confidence_bar(float confidence);

// The identifier of a card's Evidence section: "attack_flow_evidence_{n}_{kind}" ("unknown"
// without a kind). The item id is not part of it.
std::string evidence_section_id(uint64_t step_number, const std::optional<std::string>& kind);

// How many snippets a card shows.
inline constexpr size_t k_evidence_shown = 3;

// One piece of an evidence sentence: highlighted where one of the snippet's terms matched.
struct HighlightRun {
  std::string text;
  bool highlighted = false;
  friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

// The sentence cut into runs: terms are found in the lower-cased sentence, the earliest match
// wins (the first term on an equal start), the search goes on after it; the runs keep the
// sentence's own letters. Empty terms are ignored, and generic terms still highlight.
std::vector<HighlightRun> highlight_runs(std::string_view sentence, const std::vector<std::string>& terms);

}  // namespace vt::viewer
