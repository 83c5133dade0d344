/*
 * Checks in one table how a behaviour's action, category and optional intent become a type name, a
 * Sigma log source and ATT&CK tags. The three functions are independent of each other, and the log
 * source is looked up from the category alone. One row feeds them all, so a change to a category
 * shows up in each result that depends on it.
 */
#include "engine/observables/sigma_mapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::observables {
namespace {

using Strings = std::vector<std::string>;

TEST(SigmaMapping, TypeLogSourceAndTags) {
  struct Case {
    std::string_view action;
    std::string_view category;
    // Without an intent the type has just two parts and no tactic tag is expected.
    std::optional<std::string_view> intent;
    std::string type;
    std::string_view logsource;
    // Compared as a vector, so the order of the field names counts as well as their presence.
    std::vector<std::string_view> fields;
    Strings tags;
  };
  const std::vector<std::string_view> process{"Image", "CommandLine", "ParentImage"};
  const std::vector<std::string_view> network{"Image", "DestinationHostname", "DestinationIp",
                                              "DestinationPort"};
  // The tactic tag comes first, with underscores turned into hyphens, and the technique tag
  // follows. A technique can depend on the action: creating or modifying a service gives t1543.003
  // but executing one gives none, and deleting an event log gives t1070.001 while modifying it
  // does not. A category that is not known falls back to "other" with no fields and no tags.
  const Case cases[] = {
      {"create",
       "scheduled_task",
       "persistence",
       "create_scheduled_task_persistence",
       "process_creation",
       process,
       {"attack.persistence", "attack.t1053.005"}},
      {"create",
       "service",
       std::nullopt,
       "create_service",
       "process_creation",
       process,
       {"attack.t1543.003"}},
      {"modify",
       "service",
       std::nullopt,
       "modify_service",
       "process_creation",
       process,
       {"attack.t1543.003"}},
      {"execute", "service", std::nullopt, "execute_service", "process_creation", process, {}},
      {"delete",
       "event_log",
       "defense_evasion",
       "delete_event_log_defense_evasion",
       "process_creation",
       process,
       {"attack.defense-evasion", "attack.t1070.001"}},
      {"modify", "event_log", std::nullopt, "modify_event_log", "process_creation", process, {}},
      {"query",
       "credential",
       "credential_access",
       "query_credential_credential_access",
       "other",
       {},
       {"attack.credential-access"}},
      {"connect",
       "remote_desktop",
       std::nullopt,
       "connect_remote_desktop",
       "network_connection",
       network,
       {}},
      {"query",
       "clipboard",
       "impact",
       "query_clipboard_impact",
       "other",
       {},
       {"attack.impact", "attack.t1115"}},
      {"query",
       "wmi",
       "discovery",
       "query_wmi_discovery",
       "process_creation",
       process,
       {"attack.discovery", "attack.t1047"}},
      {"execute",
       "screen_capture",
       "command_and_control",
       "execute_screen_capture_command_and_control",
       "other",
       {},
       {"attack.command-and-control", "attack.t1113"}},
      {"modify",
       "registry",
       "persistence",
       "modify_registry_persistence",
       "registry_set",
       {"TargetObject", "Details", "Image"},
       {"attack.persistence"}},
      {"transfer",
       "browser",
       "exfiltration",
       "transfer_browser_exfiltration",
       "file_event",
       {"TargetFilename", "Image"},
       {"attack.exfiltration"}},
      {"execute", "unknown_category", std::nullopt, "execute_unknown_category", "other", {}, {}},
  };
  for (const Case& c : cases) {
    // The type differs in each row, so it names the failing case.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(behavior_type(c.action, c.category, c.intent), c.type);
    LogSource source = logsource_for_category(c.category);
    EXPECT_EQ(source.category, c.logsource);
    EXPECT_EQ(source.sigma_fields, c.fields);
    EXPECT_EQ(attack_tags_for(c.action, c.category, c.intent), c.tags);
  }
}

}  // namespace
}  // namespace vt::observables
