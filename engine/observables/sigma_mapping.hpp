#pragma once

// The descriptive fields of a behaviour from its action, category and intent names: the
// behaviour type, the Sigma log source with the fields a rule would test, and ATT&CK tags.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::observables {

struct LogSource {
  std::string_view category;  // "process_creation", "file_event", "registry_set",
                              // "network_connection" or "other"
  std::vector<std::string_view> sigma_fields;
};

// "{action}_{category}_{intent}", or "{action}_{category}" without an intent.
std::string behavior_type(std::string_view action, std::string_view category,
                          std::optional<std::string_view> intent);

LogSource logsource_for_category(std::string_view category);

// The intent's tactic tag and the category's technique tag, sorted by bytes, without repeats.
std::vector<std::string> attack_tags_for(std::string_view action, std::string_view category,
                                         std::optional<std::string_view> intent);

}  // namespace vt::observables
