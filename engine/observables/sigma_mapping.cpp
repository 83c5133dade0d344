/*
 * Exact name comparisons and two fixed tables turn the action, category and intent names of a
 * behaviour into its descriptive fields. The three public functions are pure and independent of
 * each other, so they may be called in any order. A name that matches nothing is no error: the log
 * source becomes "other" and the tag is left out.
 */
#include "engine/observables/sigma_mapping.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vt::observables {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Keys are compared byte for byte, so "Persistence" would find nothing.
constexpr std::array<Pair, 7> k_intent_tags{{{"persistence", "attack.persistence"},
                                             {"discovery", "attack.discovery"},
                                             {"credential_access", "attack.credential-access"},
                                             {"defense_evasion", "attack.defense-evasion"},
                                             {"command_and_control", "attack.command-and-control"},
                                             {"exfiltration", "attack.exfiltration"},
                                             {"impact", "attack.impact"}}};

constexpr std::array<Pair, 4> k_category_techniques{{{"wmi", "attack.t1047"},
                                                     {"scheduled_task", "attack.t1053.005"},
                                                     {"screen_capture", "attack.t1113"},
                                                     {"clipboard", "attack.t1115"}}};

// Scans the table in order and gives the first match. The view returned for a table of literals
// points at static storage, so it stays valid after the call.
std::optional<std::string_view> lookup(const auto& table, std::string_view key) {
  for (const Pair& p : table) {
    if (p.first == key) {
      return p.second;
    }
  }
  return std::nullopt;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

}  // namespace

std::string behavior_type(std::string_view action, std::string_view category,
                          std::optional<std::string_view> intent) {
  std::string out;
  out.append(action).append("_").append(category);
  // An intent that is present but empty still adds its underscore. "create", "service" and
  // "persistence" give "create_service_persistence".
  if (intent) {
    out.append("_").append(*intent);
  }
  return out;
}

// The category groups do not overlap, so the order of the tests does not affect the result. An
// unlisted category gets "other" with no fields.
LogSource logsource_for_category(std::string_view category) {
  if (is_one_of(category, {"scheduled_task", "wmi", "service", "process", "event_log", "firewall", "account",
                           "disk"})) {
    return {"process_creation", {"Image", "CommandLine", "ParentImage"}};
  }
  if (is_one_of(category, {"file", "browser", "command_history"})) {
    return {"file_event", {"TargetFilename", "Image"}};
  }
  if (category == "registry") {
    return {"registry_set", {"TargetObject", "Details", "Image"}};
  }
  if (is_one_of(category, {"remote_desktop", "network_connection"})) {
    return {"network_connection", {"Image", "DestinationHostname", "DestinationIp", "DestinationPort"}};
  }
  return {"other", {}};
}

std::vector<std::string> attack_tags_for(std::string_view action, std::string_view category,
                                         std::optional<std::string_view> intent) {
  std::vector<std::string> tags;
  if (intent) {
    if (auto tag = lookup(k_intent_tags, *intent)) {
      tags.emplace_back(*tag);
    }
  }
  // At most one technique tag is added. A category in the table gets its tag whatever the action
  // is, while "service" and "event_log" depend on the action too. For example, "create", "service"
  // and "persistence" give "attack.persistence" and "attack.t1543.003".
  if (auto tag = lookup(k_category_techniques, category)) {
    tags.emplace_back(*tag);
  } else if (category == "service" && (action == "create" || action == "modify")) {
    tags.emplace_back("attack.t1543.003");
  } else if (category == "event_log" && action == "delete") {
    tags.emplace_back("attack.t1070.001");
  }
  // Sorting must come first, because std::unique drops only neighbouring repeats.
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

}  // namespace vt::observables
