/*
 * Sets up the SQLite tables for reference data on actors, techniques, malware and sectors, offers
 * small writes and lookups on them, and finds the folder the reference packs are read from.
 * ensure_ref_schema has to succeed on a database before the other database functions can work,
 * since their statements name its tables. State lives in the database rather than in this code,
 * and failures travel back through TRY as Result errors. The folder search is separate from the
 * database: find_reference_dir gathers the inputs and resolve_reference_dir decides.
 */
#include "engine/ref_intel/ref_schema.hpp"

#include "shared/paths.hpp"

#include <array>
#include <system_error>

namespace vt::ref_intel {

namespace fs = std::filesystem;

namespace {

constexpr char k_ref_schema[] =
    "PRAGMA foreign_keys = ON;\n"
    "CREATE TABLE IF NOT EXISTS ref_actors (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  canonical_name TEXT NOT NULL UNIQUE,\n"
    "  short_name TEXT,\n"
    "  description TEXT,\n"
    "  origin_country TEXT,\n"
    "  motivation TEXT,\n"
    "  first_seen TEXT,\n"
    "  last_seen TEXT,\n"
    "  active INTEGER NOT NULL DEFAULT 1,\n"
    "  confidence TEXT,\n"
    "  source_pack TEXT,\n"
    "  created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
    "  updated_at TEXT DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actors_name ON ref_actors(canonical_name);\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actors_origin ON ref_actors(origin_country);\n"
    "CREATE TABLE IF NOT EXISTS ref_actor_aliases (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  actor_id INTEGER NOT NULL,\n"
    "  alias TEXT NOT NULL,\n"
    "  alias_norm TEXT NOT NULL,\n"
    "  UNIQUE(actor_id, alias),\n"
    "  UNIQUE(alias_norm),\n"
    "  FOREIGN KEY(actor_id) REFERENCES ref_actors(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actor_aliases_actor ON ref_actor_aliases(actor_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actor_aliases_norm ON ref_actor_aliases(alias_norm);\n"
    "CREATE TABLE IF NOT EXISTS ref_techniques (\n"
    "  technique_id TEXT PRIMARY KEY,\n"
    "  technique_name TEXT NOT NULL,\n"
    "  tactic TEXT,\n"
    "  platform TEXT,\n"
    "  description TEXT,\n"
    "  source_pack TEXT,\n"
    "  created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
    "  updated_at TEXT DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_techniques_name ON ref_techniques(technique_name);\n"
    "CREATE TABLE IF NOT EXISTS ref_actor_techniques (\n"
    "  actor_id INTEGER NOT NULL,\n"
    "  technique_id TEXT NOT NULL,\n"
    "  prevalence TEXT,\n"
    "  confidence TEXT,\n"
    "  note TEXT,\n"
    "  source_pack TEXT,\n"
    "  PRIMARY KEY(actor_id, technique_id),\n"
    "  FOREIGN KEY(actor_id) REFERENCES ref_actors(id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(technique_id) REFERENCES ref_techniques(technique_id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actor_techniques_tid ON ref_actor_techniques(technique_id);\n"
    "CREATE TABLE IF NOT EXISTS ref_malware (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  family_name TEXT NOT NULL UNIQUE,\n"
    "  description TEXT,\n"
    "  malware_type TEXT,\n"
    "  source_pack TEXT,\n"
    "  created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
    "  updated_at TEXT DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS ref_actor_technique_procedures (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  actor_id INTEGER NOT NULL,\n"
    "  technique_id TEXT NOT NULL,\n"
    "  procedure_text TEXT NOT NULL,\n"
    "  context_type TEXT,\n"
    "  context_name TEXT,\n"
    "  reference_name TEXT,\n"
    "  reference_url TEXT,\n"
    "  reference_external_id TEXT,\n"
    "  source_pack TEXT,\n"
    "  created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
    "  updated_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
    "  FOREIGN KEY (actor_id) REFERENCES ref_actors(id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY (technique_id) REFERENCES ref_techniques(technique_id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_ref_actor_technique_procedures_unique\n"
    "  ON ref_actor_technique_procedures(actor_id, technique_id, procedure_text);\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_malware_name ON ref_malware(family_name);\n"
    "CREATE TABLE IF NOT EXISTS ref_actor_malware (\n"
    "  actor_id INTEGER NOT NULL,\n"
    "  malware_id INTEGER NOT NULL,\n"
    "  confidence TEXT,\n"
    "  note TEXT,\n"
    "  source_pack TEXT,\n"
    "  PRIMARY KEY(actor_id, malware_id),\n"
    "  FOREIGN KEY(actor_id) REFERENCES ref_actors(id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(malware_id) REFERENCES ref_malware(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actor_malware_malware ON ref_actor_malware(malware_id);\n"
    "CREATE TABLE IF NOT EXISTS ref_sectors (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  sector_name TEXT NOT NULL UNIQUE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS ref_actor_sectors (\n"
    "  actor_id INTEGER NOT NULL,\n"
    "  sector_id INTEGER NOT NULL,\n"
    "  confidence TEXT,\n"
    "  note TEXT,\n"
    "  source_pack TEXT,\n"
    "  PRIMARY KEY(actor_id, sector_id),\n"
    "  FOREIGN KEY(actor_id) REFERENCES ref_actors(id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(sector_id) REFERENCES ref_sectors(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ref_actor_sectors_sector ON ref_actor_sectors(sector_id);\n"
    "CREATE TABLE IF NOT EXISTS ref_metadata (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n";

// OR IGNORE relies on key being the primary key: a key that is already there keeps its stored
// value, so running the seeds again does not reset a recorded pack version.
constexpr std::array<const char*, 4> k_metadata_seeds = {
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('ref_schema_version', '1')",
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('actor_pack_version', 'none')",
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('mitre_pack_version', 'none')",
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('last_pack_imported_at', 'never')",
};

// In contrast to the seeds, a conflict here replaces the value; excluded stands for the row that
// could not be inserted.
constexpr char k_set_metadata[] =
    "INSERT INTO ref_metadata(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The conflict branch updates the row in place, so its id and created_at survive and
// ref_actor_malware rows that point to it stay valid. Deleting and inserting again would cascade
// into those links.
constexpr char k_upsert_malware[] =
    "INSERT INTO ref_malware (family_name, description, malware_type, source_pack, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, CURRENT_TIMESTAMP) "
    "ON CONFLICT(family_name) DO UPDATE SET description = excluded.description, "
    "malware_type = excluded.malware_type, source_pack = excluded.source_pack, "
    "updated_at = CURRENT_TIMESTAMP";

// family_name is UNIQUE, so this yields one row at most. The comparison is case-sensitive, as in
// the upsert's conflict check.
constexpr char k_malware_id[] = "SELECT id FROM ref_malware WHERE family_name = ?1";

constexpr char k_actor_id[] = "SELECT id FROM ref_actors WHERE canonical_name = ?1 LIMIT 1";

// The error_code overload reports trouble without throwing, and a path that cannot be examined
// counts as missing. A plain file passes as well as a folder.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// fs::canonical needs an existing path, so callers check for existence first; a failure here is
// then reported as an io error that names the path.
Result<fs::path> canonical_or_message(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) {
    return Error(fmt::format("canonicalize({}): {}", paths::path_text(p), ec.message()), ErrorKind::io);
  }
  return c;
}

}  // namespace

// The script must run before the seeds because it creates ref_metadata. No transaction is opened
// here, so unless the caller holds one, statements that ran before a failure stay in effect.
Result<void> ensure_ref_schema(db::Database& db) {
  TRY(db.exec(k_ref_schema));
  for (const char* seed : k_metadata_seeds) {
    TRY(db.exec(seed));
  }
  return ok();
}

Result<void> set_ref_metadata(db::Database& db, std::string_view key, std::string_view value) {
  auto st = TRY(db.cached(k_set_metadata));
  st.bind(1, key).bind(2, value);
  return st.run();
}

Result<int64_t> upsert_ref_malware(db::Database& db, std::string_view family_name,
                                   const std::optional<std::string>& malware_type,
                                   const std::optional<std::string>& source_pack) {
  {
    // The inner block ends the upsert statement's handle before the lookup begins.
    auto st = TRY(db.cached(k_upsert_malware));
    // The description is bound as NULL and the conflict branch copies it, so a description stored
    // earlier for this family is cleared.
    st.bind(1, family_name).bind(2, std::nullopt).bind(3, malware_type).bind(4, source_pack);
    TRY(st.run());
  }
  // The id is read back by name because SQLite's last insert rowid does not change when an upsert
  // takes its update branch; it could belong to an unrelated row.
  auto q = TRY(db.cached(k_malware_id));
  q.bind(1, family_name);
  // The upsert has just succeeded, so a missing row is unexpected and becomes an error instead of
  // a made-up id.
  if (!TRY(q.step())) {
    return db::no_rows_error();
  }
  return q.get_int64(0);
}

Result<std::optional<int64_t>> find_ref_actor_id(db::Database& db, std::string_view canonical_name) {
  auto q = TRY(db.cached(k_actor_id));
  q.bind(1, canonical_name);
  // An unknown actor is a successful empty result, which lets callers tell it apart from a
  // database failure.
  if (!TRY(q.step())) {
    return std::optional<int64_t>{};
  }
  return std::optional<int64_t>(q.get_int64(0));
}

Result<fs::path> resolve_reference_dir(const std::optional<std::string>& env_value,
                                       const Result<fs::path>& exe_path) {
  // A set variable settles the matter: each path through this block returns, so a wrong value
  // gives an error and does not quietly select the bundled folder.
  if (env_value) {
    fs::path p(*env_value);
    if (!entry_exists(p)) {
      return Error(fmt::format("VORNE_TI_REFERENCE_DIR not found: {}", *env_value), ErrorKind::not_found);
    }
    // This repeats canonical_or_message except that the error quotes the variable's text as it was
    // given.
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (ec) {
      return Error(fmt::format("canonicalize({}): {}", *env_value, ec.message()), ErrorKind::io);
    }
    return c;
  }
  // The executable path is examined only when the variable is absent, so a failure to determine it
  // does not matter when the variable is set.
  if (!exe_path) {
    return Error(fmt::format("current_exe failed: {}", exe_path.error().message()), ErrorKind::io);
  }
  // A bare file name such as "tool" has no parent path, which leaves nothing to build the folder
  // from.
  if (!exe_path->has_parent_path()) {
    return Error("Could not find CLI executable directory", ErrorKind::not_found);
  }
  // For an executable at /opt/app/tool this gives /opt/app/assets/reference.
  fs::path r = exe_path->parent_path() / "assets" / "reference";
  // Checking first makes a missing folder a not_found error; fs::canonical would fail on it too,
  // but as an io error.
  if (!entry_exists(r)) {
    return Error(fmt::format("Reference directory not found: {}", paths::path_text(r)), ErrorKind::not_found);
  }
  return canonical_or_message(r);
}

// Reads the process environment and executable location here, so that resolve_reference_dir
// depends on its arguments and the file system alone.
Result<fs::path> find_reference_dir() {
  return resolve_reference_dir(paths::env_var("VORNE_TI_REFERENCE_DIR"), paths::executable_path());
}

}  // namespace vt::ref_intel
