#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::rules {

// The kind of a stored artifact (artifacts.kind). Detection writes yara, sigma and snort
// (Suricata rules are stored as snort).
enum class ArtifactKind { yara, sigma, snort, suricata, kql, splunk, other };

// The stored text of a kind ("yara", "sigma", ...).
std::string_view artifact_kind_text(ArtifactKind kind);

// The kind whose stored text is exactly `text`; nothing for any other text.
std::optional<ArtifactKind> parse_artifact_kind(std::string_view text);

// The kind whose stored text is `text`, or the error "unknown artifact kind '{text}' (one of:
// yara, sigma, snort, suricata, kql, splunk, other)". The commands that store or export
// artifacts by a kind given on the command line check it with this first.
Result<ArtifactKind> require_artifact_kind(std::string_view text);

// Inserts or ignores one artifact row; true when a row was added, false when the same item,
// kind and content were stored already.
Result<bool> insert_artifact(db::Database& db, int64_t item_id, std::string_view kind, std::string_view name,
                             std::string_view content);

// One row of the artifacts table; unique on (item_id, kind, content).
struct ArtifactRow {
  int64_t id = 0;
  int64_t item_id = 0;
  std::string kind;
  std::optional<std::string> name;
  std::string content;
};

}  // namespace vt::rules
