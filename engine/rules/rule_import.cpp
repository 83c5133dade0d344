/*
 * Brings rule files from disk into the artifacts table and turns indicators quoted in stored rules
 * into iocs rows. The import hangs every file on one shared item; the scan then reads rule
 * artifacts of any item, so running it after an import covers the imported files too. Both write
 * row by row on the caller's connection and count only rows that were added.
 */
#include "engine/rules/rule_import.hpp"

#include "engine/rules/artifacts.hpp"
#include "engine/rules/rule_files.hpp"
#include "engine/rules/rule_iocs.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <optional>

namespace vt::rules {

namespace {

constexpr std::string_view k_insert_pseudo_item_sql =
    "INSERT OR IGNORE INTO items(source, source_url, item_url, title, first_seen_at) "
    "VALUES ('local-rule-import', 'file:///', 'local://rules', 'Local Rule Imports', datetime('now'))";
constexpr std::string_view k_pseudo_item_id_sql =
    "SELECT id FROM items WHERE item_url='local://rules' LIMIT 1";

// Columns are read by position, item_id as 1 and content as 2, so their order matters.
constexpr std::string_view k_rule_artifacts_sql =
    "SELECT id, item_id, content FROM artifacts "
    "WHERE kind IN ('sigma', 'yara', 'snort', 'suricata', 'kql', 'splunk', 'other')";
constexpr std::string_view k_insert_rule_ioc_sql =
    "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, datetime('now'))";

// The id is looked up rather than taken from the insert, because an ignored insert creates no new
// id.
Result<int64_t> pseudo_item_id(db::Database& db) {
  TRY(db.exec(k_insert_pseudo_item_sql));
  auto st = TRY(db.prepare(k_pseudo_item_id_sql));
  if (!TRY(st.step())) {
    return db::no_rows_error();
  }
  return st.get_int64(0);
}

// The file's own name when it is UTF-8, else "rule.txt".
std::string rule_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string("rule.txt");
}

}  // namespace

Result<size_t> import_rule_files(db::Database& db, const std::string& folder, const std::string& kind) {
  TRY(require_artifact_kind(kind));
  const int64_t item_id = TRY(pseudo_item_id(db));
  size_t added = 0;
  // The callback can only return a bool, so a database error is parked here and returned after the
  // walk stops.
  std::optional<Error> failure;
  walk_regular_files(folder, [&](const std::filesystem::path& path, bool is_root) {
    // The walk follows a link only at the root, and passing is_root on makes the read do the same.
    Result<std::string> content = read_rule_file(path, is_root);
    if (!content) {
      err("[!] skipped {}: {}", paths::path_text(path), content.error().message());
      return true;
    }
    Result<bool> stored = insert_artifact(db, item_id, kind, rule_file_name(path), *content);
    if (!stored) {
      failure = std::move(stored).error();
      return false;
    }
    added += *stored ? 1 : 0;
    return true;
  });
  // Leaving here skips the summary line, so it is printed only for a completed walk.
  if (failure) {
    return *failure;
  }
  out("[+] Ingested {} {} rules from {}", added, kind, folder);
  return added;
}

Result<size_t> extract_iocs_from_rule_artifacts(db::Database& db) {
  auto rows = TRY(db.prepare(k_rule_artifacts_sql));
  auto insert = TRY(db.prepare(k_insert_rule_ioc_sql));
  size_t added = 0;
  // The select stays open while the inserts run on the same connection.
  while (TRY(rows.step())) {
    const int64_t item_id = rows.get_int64(1);
    for (const IocHit& hit : extract_rule_text_iocs(rows.get_text(2))) {
      // One prepared insert serves all hits; SQLite refuses new bindings on a statement that was
      // stepped and not reset.
      insert.reset();
      insert.bind(1, item_id).bind(2, ioc::ioc_type_text(hit.type)).bind(3, hit.value);
      TRY(insert.run());
      if (db.changes() != 0) {
        ++added;
      }
    }
  }
  out("[+] Extracted {} IOCs from rules", added);
  return added;
}

}  // namespace vt::rules
