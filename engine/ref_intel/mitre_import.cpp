#include "engine/ref_intel/ref_intel.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"

namespace vt::ref_intel {

namespace {

// The WHERE guards skip rewriting rows that already hold the pack's values, so the import that
// runs at every start leaves most pages clean.
constexpr char k_upsert_technique[] =
    "INSERT INTO ref_techniques (technique_id, technique_name, tactic, platform, description, source_pack) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(technique_id) DO UPDATE SET technique_name = excluded.technique_name, "
    "tactic = excluded.tactic, platform = excluded.platform, description = excluded.description "
    "WHERE technique_name IS NOT excluded.technique_name OR tactic IS NOT excluded.tactic "
    "OR platform IS NOT excluded.platform OR description IS NOT excluded.description";

constexpr char k_upsert_link[] =
    "INSERT INTO ref_actor_techniques (actor_id, technique_id, prevalence, confidence, note, source_pack) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(actor_id, technique_id) DO UPDATE SET prevalence = excluded.prevalence, "
    "confidence = excluded.confidence, note = excluded.note, source_pack = excluded.source_pack "
    "WHERE prevalence IS NOT excluded.prevalence OR confidence IS NOT excluded.confidence "
    "OR note IS NOT excluded.note OR source_pack IS NOT excluded.source_pack";

constexpr char k_insert_procedure[] =
    "INSERT OR IGNORE INTO ref_actor_technique_procedures (actor_id, technique_id, procedure_text, "
    "context_type, context_name, reference_name, reference_url, reference_external_id, source_pack) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

constexpr char k_technique_source[] = "baseline";
constexpr char k_link_source[] = "mitre_tech_baseline";

Result<size_t> store_pack(db::Database& db, const MitreBaselinePack& pack) {
  size_t count = 0;
  for (const ImportTechnique& t : pack.techniques) {
    auto st = TRY(db.cached(k_upsert_technique));
    st.bind(1, t.technique_id)
        .bind(2, t.technique_name)
        .bind(3, t.tactic)
        .bind(4, t.platform)
        .bind(5, t.description)
        .bind(6, k_technique_source);
    TRY(st.run());
    ++count;
  }
  for (const ImportActorTechnique& l : pack.actor_techniques) {
    auto actor_id = TRY(find_ref_actor_id(db, l.actor_name));
    if (!actor_id) {
      err("MITRE actor-technique skipped, actor not found: {} -> {}", l.actor_name, l.technique_id);
      continue;
    }
    auto st = TRY(db.cached(k_upsert_link));
    st.bind(1, *actor_id)
        .bind(2, l.technique_id)
        .bind(3, l.prevalence)
        .bind(4, l.confidence)
        .bind(5, l.note)
        .bind(6, k_link_source);
    TRY(st.run());
    ++count;
  }
  for (const ImportActorTechniqueProcedure& p : pack.actor_technique_procedures) {
    auto actor_id = TRY(find_ref_actor_id(db, p.actor_name));
    if (!actor_id) {
      err("MITRE procedure skipped, actor not found: {} -> {}", p.actor_name, p.technique_id);
      continue;
    }
    auto st = TRY(db.cached(k_insert_procedure));
    st.bind(1, *actor_id)
        .bind(2, p.technique_id)
        .bind(3, p.procedure_text)
        .bind(4, p.context_type)
        .bind(5, p.context_name)
        .bind(6, p.reference_name)
        .bind(7, p.reference_url)
        .bind(8, p.reference_external_id)
        .bind(9, k_link_source);
    TRY(st.run());
    ++count;
  }
  return count;
}

}  // namespace

Result<size_t> import_mitre_baseline_pack(db::Database& db, const std::string& path) {
  auto text = paths::read_file(path);
  if (!text) {
    err("failed to load MITRE baseline pack: {}", text.error().message());
    return size_t{0};
  }
  auto pack = parse_mitre_baseline_pack(*text);
  if (!pack) {
    err("failed to load MITRE baseline pack: {}", pack.error().message());
    return size_t{0};
  }

  // One transaction: a link to an unknown technique (a foreign-key error) or any other failure
  // leaves the tables as they were before this import.
  auto tx = TRY(db::Transaction::begin(db));
  size_t count = TRY(store_pack(db, *pack));
  TRY(set_ref_metadata(db, "mitre_pack_version", "mitre_tech_baseline"));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-import"));
  TRY(tx.commit());
  return count;
}

}  // namespace vt::ref_intel
