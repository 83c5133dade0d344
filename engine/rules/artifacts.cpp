/*
 * Translates artifact kinds between enum and stored text and inserts artifact rows. One table
 * drives both directions and the list in the error message, so they cannot disagree.
 */
#include "engine/rules/artifacts.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>

namespace vt::rules {

namespace {

// A new kind needs an entry here and a larger array size; without the entry it has no text and
// cannot be parsed. The order is also the order shown in the error.
constexpr std::array<std::pair<ArtifactKind, std::string_view>, 7> k_kind_texts{{
    {ArtifactKind::yara, "yara"},
    {ArtifactKind::sigma, "sigma"},
    {ArtifactKind::snort, "snort"},
    {ArtifactKind::suricata, "suricata"},
    {ArtifactKind::kql, "kql"},
    {ArtifactKind::splunk, "splunk"},
    {ArtifactKind::other, "other"},
}};

constexpr const char* k_insert_artifact_sql =
    "INSERT OR IGNORE INTO artifacts(item_id, kind, name, content) VALUES (?1,?2,?3,?4)";

}  // namespace

std::string_view artifact_kind_text(ArtifactKind kind) {
  for (const auto& [k, text] : k_kind_texts) {
    if (k == kind) {
      return text;
    }
  }
  return "";
}

// The match is exact, so "YARA" finds nothing.
std::optional<ArtifactKind> parse_artifact_kind(std::string_view text) {
  for (const auto& [k, name] : k_kind_texts) {
    if (name == text) {
      return k;
    }
  }
  return std::nullopt;
}

Result<bool> insert_artifact(db::Database& db, int64_t item_id, std::string_view kind, std::string_view name,
                             std::string_view content) {
  auto st = TRY(db.cached(k_insert_artifact_sql));
  st.bind(1, item_id).bind(2, kind).bind(3, name).bind(4, content);
  TRY(st.run());
  // Read directly after the insert, before another statement can replace the count; an ignored
  // duplicate leaves it at 0.
  return db.changes() != 0;
}

Result<ArtifactKind> require_artifact_kind(std::string_view text) {
  if (auto kind = parse_artifact_kind(text)) {
    return *kind;
  }
  std::string names;
  for (const auto& [k, name] : k_kind_texts) {
    // The separator goes before each name but the first, giving "yara, sigma, ..." with no
    // trailing comma.
    names += names.empty() ? "" : ", ";
    names += name;
  }
  return Error(fmt::format("unknown artifact kind '{}' (one of: {})", text, names), ErrorKind::parse);
}

}  // namespace vt::rules
