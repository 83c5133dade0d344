#include "engine/ref_intel/ref_intel.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"

namespace vt::ref_intel {

namespace {

constexpr char k_upsert_actor[] =
    "INSERT INTO ref_actors (canonical_name, short_name, description, origin_country, motivation, "
    "first_seen, last_seen, active, confidence, source_pack, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, CURRENT_TIMESTAMP) "
    "ON CONFLICT(canonical_name) DO UPDATE SET short_name = excluded.short_name, "
    "description = excluded.description, origin_country = excluded.origin_country, "
    "motivation = excluded.motivation, first_seen = excluded.first_seen, last_seen = excluded.last_seen, "
    "active = excluded.active, confidence = excluded.confidence, source_pack = excluded.source_pack, "
    "updated_at = CURRENT_TIMESTAMP";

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

Result<int64_t> single_id(db::Database& db, const char* sql, std::string_view key) {
  auto q = TRY(db.cached(sql));
  q.bind(1, key);
  if (!TRY(q.step())) {
    return db::no_rows_error();
  }
  return q.get_int64(0);
}

Result<void> store_actor(db::Database& db, const ActorJson& a, const std::string& pack_name) {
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
    auto st = TRY(db.cached(k_insert_alias));
    st.bind(1, actor_id).bind(2, alias).bind(3, normalize_alias(alias));
    TRY(st.run());
  }
  const std::optional<std::string> source(pack_name);
  for (const MalwareJson& m : a.malware) {
    int64_t malware_id = TRY(upsert_ref_malware(db, m.family_name, m.malware_type, source));
    auto st = TRY(db.cached(k_upsert_actor_malware));
    st.bind(1, actor_id).bind(2, malware_id).bind(3, m.confidence).bind(4, std::nullopt).bind(5, pack_name);
    TRY(st.run());
  }
  for (const SectorJson& s : a.sectors) {
    {
      auto st = TRY(db.cached(k_insert_sector));
      st.bind(1, s.sector_name);
      TRY(st.run());
    }
    int64_t sector_id = TRY(single_id(db, k_sector_id, s.sector_name));
    auto st = TRY(db.cached(k_upsert_actor_sector));
    st.bind(1, actor_id).bind(2, sector_id).bind(3, s.confidence).bind(4, std::nullopt).bind(5, pack_name);
    TRY(st.run());
  }
  return ok();
}

}  // namespace

Result<size_t> import_actor_pack(db::Database& db, const std::string& path) {
  auto text = paths::read_file(path);
  if (!text) {
    err("failed to load actor pack: {}", text.error().message());
    return size_t{0};
  }
  auto pack = parse_actor_pack(*text);
  if (!pack) {
    err("failed to load actor pack: {}", pack.error().message());
    return size_t{0};
  }

  // One transaction: a failing statement leaves the tables as the previous start left them.
  auto tx = TRY(db::Transaction::begin(db));
  size_t count = 0;
  for (const ActorJson& a : pack->actors) {
    TRY(store_actor(db, a, pack->pack_name));
    ++count;
  }
  TRY(set_ref_metadata(db, "actor_pack_version", pack->pack_name));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-import"));
  TRY(tx.commit());
  return count;
}

}  // namespace vt::ref_intel
