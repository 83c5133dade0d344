#pragma once

// The eleven fixed phases of an attack flow, from delivery to impact, with their keywords,
// and the display names and generic terms that shape a step's title and detail.

#include <string>
#include <string_view>
#include <vector>

namespace vt::attack_flow {

struct AttackFlowPhase {
  std::string_view key;                    // the step's kind
  std::string_view label;                  // the step's label
  float weight;                            // the step's confidence
  std::vector<std::string_view> keywords;  // lower case, in the order of the step's terms
};

// The phase table, in step order (179 keywords in all).
const std::vector<AttackFlowPhase>& phase_table();

// The name a matched keyword is recorded under ("c&c" -> "C2", "7z" -> "7-Zip archive");
// a keyword without an entry is its own name.
std::string_view flow_term_display_name(std::string_view keyword);

// True for the 27 broad terms ("c2", "rat", "payload", ...) compared lower-cased; they stay in
// a step's terms but are kept out of its title and detail.
bool is_generic_flow_term(std::string_view term);

// The first three terms that are not generic, in order.
std::vector<std::string> pick_title_terms(const std::vector<std::string>& terms);

// All terms that are not generic, in order.
std::vector<std::string> pick_detail_terms(const std::vector<std::string>& terms);

}  // namespace vt::attack_flow
