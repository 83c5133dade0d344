#pragma once

// attack_map.yaml: one YAML document holding a list of rules, each a mapping with exactly these
// required keys (others are ignored, none may repeat):
//   - technique_id: T1566          # written to item_techniques; first rule wins for a repeated id
//     technique_name: Phishing
//     phrases: [spearphishing, malicious attachment]   # empty or no value: never matches

#include "shared/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::mitre_tech {

struct TechRule {
  std::string technique_id;
  std::string technique_name;
  std::vector<std::string> phrases;
};

// Reads and parses the file. Errors: "failed to read attack map yaml at '<path>'" over the
// system's message, or "failed to parse attack_map.yaml" over the reader's message.
Result<std::vector<TechRule>> load_attack_map(const std::string& path);

// Parses the text of the map; the error is the reader's message ("missing field `phrases`",
// "duplicate field `technique_id`", "invalid type: ..., expected struct TechRule", ...).
Result<std::vector<TechRule>> parse_attack_map(std::string_view text);

// Where map_item_techniques reads the map: <config_dir>/<name> when something exists there,
// else the name as given (relative to the current folder).
std::string resolve_attack_map_path(const std::string& name, const std::optional<std::filesystem::path>& config_dir);

}  // namespace vt::mitre_tech
