/*
 * Holds the SQL that sets up the database, and the operations that apply it and empty the item
 * store. init_db runs the main batch and repeats it while another connection is in the way; the
 * batch also sets connection options, so it belongs before other work on a connection. reset_db
 * relies on one of them, foreign key enforcement, and leaves items and iocs missing until init_db
 * runs again. The link table batch takes its tables from the same macro as the main one, so the
 * two definitions stay alike.
 */
#include "shared/schema.hpp"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace vt::db {

namespace {

// A macro, since only literals are joined at compile time and both batches need this text in their
// middle. The primary keys start with item_id, so they cannot serve a search by cve or family
// alone; the indexes on those columns do.
#define VT_ITEM_CVES_MALWARE                                                             \
  "CREATE TABLE IF NOT EXISTS item_cves (\n"                                            \
  "  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,\n"                \
  "  cve TEXT NOT NULL,\n"                                                              \
  "  PRIMARY KEY(item_id, cve)\n"                                                       \
  ");\n"                                                                                \
  "CREATE TABLE IF NOT EXISTS item_malware (\n"                                         \
  "  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,\n"                \
  "  family TEXT NOT NULL,\n"                                                           \
  "  PRIMARY KEY(item_id, family)\n"                                                    \
  ");\n"                                                                                \
  "CREATE INDEX IF NOT EXISTS idx_item_cves_cve ON item_cves(cve);\n"                   \
  "CREATE INDEX IF NOT EXISTS idx_item_malware_family ON item_malware(family);\n"       \
  "CREATE INDEX IF NOT EXISTS idx_item_cves_item ON item_cves(item_id);\n"              \
  "CREATE INDEX IF NOT EXISTS idx_item_malware_item ON item_malware(item_id);\n"

constexpr char k_main_schema_text[] =
    "PRAGMA journal_mode=WAL;\n"
    "PRAGMA synchronous=NORMAL;\n"
    "PRAGMA foreign_keys = ON;\n"
    "CREATE TABLE IF NOT EXISTS items (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  source TEXT NOT NULL,\n"
    "  source_url TEXT NOT NULL,\n"
    "  item_url TEXT NOT NULL UNIQUE,\n"
    "  title TEXT,\n"
    "  author TEXT,\n"
    "  ingested_at TEXT,\n"
    "  published_at TEXT,\n"
    "  first_seen_at TEXT,\n"
    "  is_junk INTEGER DEFAULT 0,\n"
    "  bookmarked INTEGER NOT NULL DEFAULT 0,\n"
    "  country TEXT,\n"
    "  confidence TEXT,\n"
    "  content TEXT,\n"
    "  summary TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_pub ON items(published_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_first ON items(first_seen_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_junk ON items(is_junk);\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_items_url ON items(item_url);\n"
    "CREATE TABLE IF NOT EXISTS iocs (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  item_id INTEGER NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  first_seen_at TEXT,\n"
    "  ingested_at TEXT,\n"
    "  UNIQUE(item_id, type, value),\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_iocs_type ON iocs(type);\n"
    "CREATE INDEX IF NOT EXISTS idx_iocs_value ON iocs(value);\n"
    "CREATE INDEX IF NOT EXISTS idx_iocs_item ON iocs(item_id);\n"
    "CREATE TABLE IF NOT EXISTS tags (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  name TEXT NOT NULL UNIQUE,\n"
    "  kind TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS item_tags (\n"
    "  item_id INTEGER NOT NULL,\n"
    "  tag_id INTEGER NOT NULL,\n"
    "  UNIQUE(item_id, tag_id),\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE,\n"
    "  FOREIGN KEY(tag_id) REFERENCES tags(id)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_item_tags_item ON item_tags(item_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_item_tags_tag ON item_tags(tag_id);\n"
    "CREATE TABLE IF NOT EXISTS artifacts (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  item_id INTEGER NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  name TEXT,\n"
    "  content TEXT NOT NULL,\n"
    "  UNIQUE(item_id, kind, content),\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_artifacts_item ON artifacts(item_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_artifacts_kind ON artifacts(kind);\n"
    "CREATE TABLE IF NOT EXISTS twitter_checkpoints (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  label TEXT NOT NULL UNIQUE,\n"
    "  since_id TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS twitter_users (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  username TEXT NOT NULL UNIQUE,\n"
    "  user_id TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS item_techniques (\n"
    "  item_id INTEGER NOT NULL,\n"
    "  technique_id TEXT NOT NULL,\n"
    "  technique_name TEXT NOT NULL,\n"
    "  UNIQUE(item_id, technique_id),\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_item_tech_item ON item_techniques(item_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_item_tech_tid ON item_techniques(technique_id);\n"
    "CREATE TABLE IF NOT EXISTS ioc_enrichment (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  ioc TEXT NOT NULL,\n"
    "  ioc_type TEXT NOT NULL,\n"
    "  vt_score INTEGER,\n"
    "  vt_hits INTEGER,\n"
    "  anyrun_tags TEXT,\n"
    "  hybrid_tags TEXT,\n"
    "  urlhaus_hit INTEGER,\n"
    "  urlhaus_tags TEXT,\n"
    "  first_seen TEXT,\n"
    "  last_seen TEXT,\n"
    "  enriched_at TEXT,\n"
    "  UNIQUE(ioc, ioc_type)\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_ioc_enrichment_ioc_type ON ioc_enrichment(ioc, ioc_type);\n"
    VT_ITEM_CVES_MALWARE
    "CREATE TABLE IF NOT EXISTS app_settings (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS item_attack_flows (\n"
    "  item_id INTEGER PRIMARY KEY,\n"
    "  flow_json TEXT NOT NULL,\n"
    "  generated_at TEXT NOT NULL,\n"
    "  source TEXT NOT NULL DEFAULT 'generated_text',\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS item_observables (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  item_id INTEGER NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  confidence REAL NOT NULL DEFAULT 0.7,\n"
    "  evidence TEXT,\n"
    "  UNIQUE(item_id, kind, value),\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_item_observables_item ON item_observables(item_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_item_observables_kind ON item_observables(kind);\n"
    "CREATE INDEX IF NOT EXISTS idx_item_observables_value ON item_observables(value);\n"
    "CREATE TABLE IF NOT EXISTS item_behaviors (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  item_id INTEGER NOT NULL,\n"
    "  behavior_type TEXT NOT NULL,\n"
    "  logsource_product TEXT NOT NULL DEFAULT 'windows',\n"
    "  logsource_category TEXT NOT NULL,\n"
    "  sigma_fields TEXT NOT NULL,\n"
    "  attack_tags TEXT,\n"
    "  confidence REAL NOT NULL,\n"
    "  score INTEGER NOT NULL DEFAULT 0,\n"
    "  evidence TEXT,\n"
    "  command_lines TEXT,\n"
    "  artifacts TEXT,\n"
    "  source_observables TEXT,\n"
    "  UNIQUE(item_id, behavior_type, evidence),\n"
    "  FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_item_behaviors_item ON item_behaviors(item_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_item_behaviors_type ON item_behaviors(behavior_type);\n"
    "CREATE INDEX IF NOT EXISTS idx_item_behaviors_score ON item_behaviors(score);\n";

// foreign_keys is set before BEGIN because SQLite ignores it inside a transaction. The items table
// is only referenced here, not created, so it has to exist before rows can go into the link
// tables.
constexpr char k_link_table_schema_text[] =
    "PRAGMA foreign_keys=ON;\n"
    "BEGIN;\n"
    VT_ITEM_CVES_MALWARE
    "COMMIT;\n";

#undef VT_ITEM_CVES_MALWARE

}  // namespace

// sizeof counts the closing zero byte, so 1 is taken off to keep it out of the view.
const std::string_view k_main_schema{k_main_schema_text, sizeof(k_main_schema_text) - 1};
const std::string_view k_link_table_schema{k_link_table_schema_text, sizeof(k_link_table_schema_text) - 1};

namespace {

// Lock conflicts that SQLite reports at once instead of waiting: switching a new file to WAL
// while another program does the same, or a schema change under a statement being prepared.
bool is_start_race(const Error& e) {
  // SQLite keeps the primary code in the low byte of an extended one: 517 (SQLITE_BUSY_SNAPSHOT)
  // is 2 * 256 + 5, and 517 & 0xFF gives 5, SQLITE_BUSY.
  int primary = e.code() & 0xFF;
  // The kind is tested too, because errors of kind io can carry an errno as their code, and errno
  // 5 would look like SQLITE_BUSY.
  return e.kind() == ErrorKind::database && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED ||
                                             primary == SQLITE_SCHEMA);
}

}  // namespace

Result<void> init_db(Database& db) {
  // The batch is idempotent, so a conflicting start of another program is simply waited out,
  // for as long as the busy timeout would have waited.
  constexpr auto k_give_up = std::chrono::milliseconds(5000);
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    Result<void> r = db.exec(k_main_schema);
    // error() may only be read once r is known to have failed, so that test comes first. The time
    // is checked after an attempt: a conflict at 4995 ms still leads to a 10 ms sleep and one more
    // try, and a conflict there, past 5000 ms, is returned.
    if (r || !is_start_race(r.error()) || std::chrono::steady_clock::now() - start > k_give_up) {
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Foreign keys must be on for this connection, as init_db leaves them: DROP TABLE then deletes the
// rows first, and those deletes cascade. With them off, item_tags and the other item-linked tables
// would keep rows for items that are gone.
Result<void> reset_db(Database& db) {
  TRY(db.exec("DROP TABLE IF EXISTS iocs;"));
  TRY(db.exec("DROP TABLE IF EXISTS items;"));
  // Dropped tables leave free pages in the file; VACUUM rebuilds it without them. SQLite refuses
  // VACUUM inside a transaction, so the caller must not have one open.
  TRY(db.exec("VACUUM;"));
  return ok();
}

}  // namespace vt::db
