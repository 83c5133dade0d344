/*
 * Writes an actor pack into the reference tables: actors, their aliases, and their links to
 * malware families and sectors. The file is read and parsed before the transaction begins; a
 * failure there is logged and gives a count of zero, while a database error goes back to the
 * caller. Inside the transaction the stored rows are loaded into ActorRows, which lets alias,
 * sector and link statements that would change nothing be left out. Each actor's own row is
 * written first, because everything else about it needs its id.
 */
#include "engine/ref_intel/ref_intel.hpp"

#include "engine/ref_intel/stored_rows.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"

namespace vt::ref_intel {

namespace {

// A conflict updates the row in place, so the actor keeps its id and the rows that refer to it
// stay valid. Every listed column takes the pack's value, so a field absent from the pack replaces
// a stored one with null.
constexpr char k_upsert_actor[] =
    "INSERT INTO ref_actors (canonical_name, short_name, description, origin_country, motivation, "
    "first_seen, last_seen, active, confidence, source_pack, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, CURRENT_TIMESTAMP) "
    "ON CONFLICT(canonical_name) DO UPDATE SET short_name = excluded.short_name, "
    "description = excluded.description, origin_country = excluded.origin_country, "
    "motivation = excluded.motivation, first_seen = excluded.first_seen, last_seen = excluded.last_seen, "
    "active = excluded.active, confidence = excluded.confidence, source_pack = excluded.source_pack, "
    "updated_at = CURRENT_TIMESTAMP";

// The id is read back by name because an upsert that ends as an update does not set SQLite's last
// insert rowid.
constexpr char k_actor_id_by_name[] = "SELECT id FROM ref_actors WHERE canonical_name = ?1";

constexpr char k_insert_alias[] =
    "INSERT OR IGNORE INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES(?1, ?2, ?3)";

constexpr char k_upsert_actor_malware[] =
    "INSERT INTO ref_actor_malware (actor_id, malware_id, confidence, note, source_pack) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(actor_id, malware_id) DO UPDATE SET confidence = excluded.confidence, "
    "note = excluded.note, source_pack = excluded.source_pack";

constexpr char k_insert_sector[] =
    "INSERT INTO ref_sectors(sector_name) VALUES(?1) ON CONFLICT(sector_name) DO NOTHING";

constexpr char k_sector_id[] = "SELECT id FROM ref_sectors WHERE sector_name = ?1";

constexpr char k_upsert_actor_sector[] =
    "INSERT INTO ref_actor_sectors (actor_id, sector_id, confidence, note, source_pack) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(actor_id, sector_id) DO UPDATE SET confidence = excluded.confidence, "
    "note = excluded.note, source_pack = excluded.source_pack";

// Both columns form the key, in the order store_alias builds it.
constexpr char k_stored_aliases[] = "SELECT actor_id, alias FROM ref_actor_aliases";
// The two ids are the key. The other three columns must stay in the order in which store_link puts
// its values, or equal rows would compare as different.
constexpr char k_stored_actor_malware[] =
    "SELECT actor_id, malware_id, confidence, note, source_pack FROM ref_actor_malware";
constexpr char k_stored_sectors[] = "SELECT sector_name, id FROM ref_sectors";
constexpr char k_stored_actor_sectors[] =
    "SELECT actor_id, sector_id, confidence, note, source_pack FROM ref_actor_sectors";

// The import's view of the tables: rows it found at its start and the rows it wrote since.
// Actors are upserted every time and families once per import (their updated_at is renewed).
struct ActorRows {
  detail::StoredRows aliases;
  detail::StoredRows malware_links;
  detail::StoredIds sectors;
  detail::StoredRows sector_links;
  detail::FamilyUpserts families;
};

// The loads must follow the order of the fields of ActorRows; the 2 is the number of leading key
// columns.
Result<ActorRows> load_actor_rows(db::Database& db) {
  return ActorRows{TRY(detail::StoredRows::load(db, k_stored_aliases, 2)),
                   TRY(detail::StoredRows::load(db, k_stored_actor_malware, 2)),
                   TRY(detail::StoredIds::load(db, k_stored_sectors)),
                   TRY(detail::StoredRows::load(db, k_stored_actor_sectors, 2)),
                   TRY(detail::FamilyUpserts::load(db))};
}

// Returns the first column of the row that `key` selects; no row is an error, since callers ask
// only for names they have just written.
Result<int64_t> single_id(db::Database& db, const char* sql, std::string_view key) {
  auto q = TRY(db.cached(sql));
  q.bind(1, key);
  if (!TRY(q.step())) {
    return db::no_rows_error();
  }
  return q.get_int64(0);
}

// INSERT OR IGNORE: once run, the same alias of the same actor is ignored again.
Result<void> store_alias(db::Database& db, ActorRows& rows, int64_t actor_id, const std::string& alias) {
  // The values are empty because the key alone decides. It holds the alias as written, while the
  // normalised form goes only into the row.
  return rows.aliases.write_unless_held(detail::RowText().integer(actor_id).text(alias).take(), {},
                                        [&]() -> Result<void> {
                                          auto st = TRY(db.cached(k_insert_alias));
                                          st.bind(1, actor_id).bind(2, alias).bind(3, normalize_alias(alias));
                                          return st.run();
                                        });
}

// The upsert of an actor-malware or actor-sector link (`sql`), unless it holds these values.
Result<void> store_link(db::Database& db, detail::StoredRows& links, const char* sql, int64_t actor_id,
                        int64_t other_id, const OptText& confidence, const std::string& pack_name) {
  std::string key = detail::RowText().integer(actor_id).integer(other_id).take();
  // The note is part of the comparison as null, so a stored link that carries a note counts as
  // different and the upsert clears it.
  std::string values =
      detail::RowText().text_or_null(confidence).text_or_null(std::nullopt).text(pack_name).take();
  return links.write_unless_held(std::move(key), std::move(values), [&]() -> Result<void> {
    auto st = TRY(db.cached(sql));
    // These must be the values the comparison text was built from, or a row could be taken as up
    // to date when it is not.
    st.bind(1, actor_id).bind(2, other_id).bind(3, confidence).bind(4, std::nullopt).bind(5, pack_name);
    return st.run();
  });
}

// Finds or creates the sector and returns its id.
Result<int64_t> sector_id(db::Database& db, ActorRows& rows, const std::string& name) {
  if (auto id = rows.sectors.find(name)) {
    return *id;
  }
  {
    auto st = TRY(db.cached(k_insert_sector));
    st.bind(1, name);
    TRY(st.run());
  }
  // Needed whether or not the insert added a row, as DO NOTHING gives no id for an existing
  // sector.
  int64_t id = TRY(single_id(db, k_sector_id, name));
  // Later actors of this import find the sector in memory: ten actors naming one new sector cost
  // one insert and one select.
  rows.sectors.remember(name, id);
  return id;
}

Result<void> store_actor(db::Database& db, ActorRows& rows, const ActorJson& a,
                         const std::string& pack_name) {
  {
    auto st = TRY(db.cached(k_upsert_actor));
    st.bind(1, a.canonical_name)
        .bind(2, a.short_name)
        .bind(3, a.description)
        .bind(4, a.origin_country)
        .bind(5, a.motivation)
        .bind(6, a.first_seen)
        .bind(7, a.last_seen)
        .bind(8, a.active.value_or(true) ? 1 : 0)
        .bind(9, a.confidence)
        .bind(10, pack_name);
    TRY(st.run());
  }
  int64_t actor_id = TRY(single_id(db, k_actor_id_by_name, a.canonical_name));

  for (const std::string& alias : a.aliases) {
    TRY(store_alias(db, rows, actor_id, alias));
  }
  const std::optional<std::string> source(pack_name);
  for (const MalwareJson& m : a.malware) {
    // The family comes first because the link needs its id.
    int64_t malware_id = TRY(rows.families.upsert(db, m.family_name, m.malware_type, source));
    TRY(store_link(db, rows.malware_links, k_upsert_actor_malware, actor_id, malware_id, m.confidence,
                   pack_name));
  }
  for (const SectorJson& s : a.sectors) {
    int64_t id = TRY(sector_id(db, rows, s.sector_name));
    TRY(store_link(db, rows.sector_links, k_upsert_actor_sector, actor_id, id, s.confidence, pack_name));
  }
  return ok();
}

}  // namespace

// Returns the number of actors in the pack, not of rows changed: a pack of three gives 3 on the
// first import and 3 again on a repeat. A pack that cannot be loaded gives 0 without an error, so
// the caller carries on.
Result<size_t> import_actor_pack(db::Database& db, const std::string& path) {
  auto text = paths::read_file(path, k_pack_read_ahead);
  if (!text) {
    err("failed to load actor pack: {}", text.error().message());
    return size_t{0};
  }
  auto pack = parse_actor_pack(*text, k_pack_read_ahead);
  if (!pack) {
    err("failed to load actor pack: {}", pack.error().message());
    return size_t{0};
  }

  // One transaction: a failing statement leaves the tables as the previous start left them.
  auto tx = TRY(db::Transaction::begin(db));
  // Loaded after the transaction begins, so the view and the writes based on it belong to the same
  // state of the tables.
  ActorRows rows = TRY(load_actor_rows(db));
  size_t count = 0;
  for (const ActorJson& a : pack->actors) {
    TRY(store_actor(db, rows, a, pack->pack_name));
    ++count;
  }
  // Written in the same transaction, so the pack's name is recorded only together with its rows.
  TRY(set_ref_metadata(db, "actor_pack_version", pack->pack_name));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-import"));
  TRY(tx.commit());
  return count;
}

}  // namespace vt::ref_intel
