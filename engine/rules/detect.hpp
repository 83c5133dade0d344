#pragma once

#include "engine/rules/artifacts.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// A detection rule found in text: kind (yara, sigma or snort), display name, normalized text.
struct FoundRule {
  ArtifactKind kind;
  std::string name;
  std::string content;

  bool operator==(const FoundRule&) const = default;
};

// The YARA rules of a text: blocks from each rule start to its condition's closing brace,
// kept when they look like a rule, in byte order without repeats; named by the rule line
// ("yara_rule" when there is none in lower case).
std::vector<FoundRule> find_yara_rules(std::string_view text);

// Every rule of a text in storing order: YARA, then Sigma, then Snort/Suricata (kind snort).
// Pure; never fails.
std::vector<FoundRule> find_rules(std::string_view text);

// Stores the rules of an item's text as artifacts (insert or ignore, on the caller's
// connection, no transaction of its own) and returns how many rows were added. The first
// failing insert ends the call with its error; rows added before it stay.
Result<size_t> detect_and_store_rules(db::Database& db, int64_t item_id, std::string_view text);

}  // namespace vt::rules
