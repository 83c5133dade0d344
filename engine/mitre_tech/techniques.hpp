#pragma once

#include "engine/mitre_tech/attack_map.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::mitre_tech {

// How many sentences to leave out at the start and at the end of an item's text; the window
// applies only when something would remain.
struct SentenceWindow {
  size_t skip_head = 5;
  size_t skip_tail = 5;
};

// The item text as it is matched: white space collapsed, [[...]] spans removed, cut after every
// ".", "!" and "?", trimmed to the window, joined and lower-cased. Nothing when the text holds no
// sentence.
std::optional<std::string> technique_body(std::string_view content, SentenceWindow window);

// The sentences of a normalised text (each trimmed, none empty, closing mark kept).
std::vector<std::string> cut_sentences(std::string_view text);

// Collapses white space and removes double-bracket spans (an unclosed "[[" stays with its text).
std::string normalize_item_text(std::string_view content);

// (technique_id, technique_name) of the rules matching the body, first rule per id, file order.
std::vector<std::pair<std::string, std::string>> match_techniques(const std::vector<TechRule>& rules,
                                                                  std::string_view body);

// Maps one item to techniques and stores the new (item, technique) rows in one transaction;
// returns how many were added (0 for an unknown item or one without content). The map is
// <exe dir>/config/<file_name> when present, else file_name. Errors: those of load_attack_map,
// the item read's database error, or "failed to upsert item_techniques" over the database error.
Result<size_t> map_item_techniques(db::Database& db, int64_t item_id, SentenceWindow window,
                                   const std::string& file_name);

// The update-techniques command: maps with the 5/5 window and "attack_map.yaml" and prints
// "Inserted N techniques" on standard output.
Result<void> run_update_techniques(db::Database& db, int64_t item_id);

}  // namespace vt::mitre_tech
