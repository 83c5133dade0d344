#pragma once

// The attack-flow outline of an item: one step per phase whose keywords occur in the text, in
// phase order, each with its terms, a title and detail made from them and up to two evidence
// sentences. Stored as the `flow_json` text that the viewer reads.

#include "shared/db.hpp"
#include "shared/result.hpp"
#include "shared/time.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::attack_flow {

struct FlowEvidence {
  std::string sentence;  // at most 260 characters, else its first 260 and "..."
  std::vector<std::string> matched_terms;

  bool operator==(const FlowEvidence&) const = default;
};

struct AttackFlowStep {
  uint32_t order = 0;  // 1, 2, 3 ... in array order
  std::string label;
  std::string title;
  std::string detail;
  std::string kind;  // the phase key
  float confidence = 0;
  std::vector<std::string> matched_terms;
  std::vector<FlowEvidence> evidence;  // 0 to 2, the best first

  bool operator==(const AttackFlowStep&) const = default;
};

// The steps of a text, one per phase with a matching keyword. Pure; never fails.
std::vector<AttackFlowStep> find_attack_flow_steps(std::string_view text);

// The steps as `flow_json`: pretty-printed with two blanks per level, members in their fixed
// order, confidences in the shortest form of their 32-bit value, no final line feed.
std::string flow_to_json(const std::vector<AttackFlowStep>& steps);

// Builds the item's flow and, when it has two steps or more, writes it (insert, or replace the
// item's row) with `generated_at` = now and source "generated_text_v2". Returns the number of
// steps written (0, writing nothing, under two), or the database's error.
Result<size_t> build_attack_flow(db::Database& db, int64_t item_id, std::string_view text,
                                 Timestamp now = utc_now());

}  // namespace vt::attack_flow
