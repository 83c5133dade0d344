/*
 * Imports a MITRE pack of techniques, actor-technique links and procedures in one transaction.
 * Reading the file is separate from writing it, and the outcome of the read, good or failed, is
 * passed on to the write step. Each list then goes through store_list, which first compares it
 * with the stored rows in rowid order and loads those rows by key only if something differs. Actor
 * names are resolved to ids beforehand; no actor is created here, so the actors have to be stored
 * before this import runs.
 */
#include "engine/ref_intel/ref_intel.hpp"

#include "engine/ref_intel/pack_steps.hpp"
#include "engine/ref_intel/stored_rows.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"

#include <optional>
#include <vector>

namespace vt::ref_intel {

namespace {

// The WHERE guards keep a row that already holds the pack's values as it is.
constexpr char k_upsert_technique[] =
    "INSERT INTO ref_techniques (technique_id, technique_name, tactic, platform, description, source_pack) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(technique_id) DO UPDATE SET technique_name = excluded.technique_name, "
    "tactic = excluded.tactic, platform = excluded.platform, description = excluded.description "
    "WHERE technique_name IS NOT excluded.technique_name OR tactic IS NOT excluded.tactic "
    "OR platform IS NOT excluded.platform OR description IS NOT excluded.description";

// IS NOT treats two nulls as equal and a null and a text as different. With <> such a comparison
// would give null, and a change from null to a text would be missed.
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

// Written only when a technique is inserted: the update leaves source_pack alone, so a technique
// first stored by another source keeps its mark, and the comparisons do not look at it.
constexpr char k_technique_source[] = "baseline";
constexpr char k_link_source[] = "mitre_tech_baseline";

constexpr char k_stored_actors[] = "SELECT canonical_name, id FROM ref_actors";
// Each in rowid order; the leading columns are the row's key.
constexpr char k_stored_techniques[] =
    "SELECT technique_id, technique_name, tactic, platform, description FROM ref_techniques ORDER BY rowid";
// same_link reads these columns by position, and store_link builds its key and values in the same
// order; change all three together.
constexpr char k_stored_links[] =
    "SELECT actor_id, technique_id, prevalence, confidence, note, source_pack FROM ref_actor_techniques "
    "ORDER BY rowid";
// All three columns are the key. The context and reference columns are not read, so a pack that
// differs only in those counts as unchanged.
constexpr char k_stored_procedures[] =
    "SELECT actor_id, technique_id, procedure_text FROM ref_actor_technique_procedures ORDER BY rowid";

using ActorIds = std::vector<std::optional<int64_t>>;
using ImportTechniqueView = BasicImportTechnique<std::string_view>;
using LinkView = BasicImportActorTechnique<std::string_view>;
using ProcedureView = BasicImportActorTechniqueProcedure<std::string_view>;

// One list of the pack, entry k standing for actor ids[k] (none: the actor is unknown, `skip`
// reports the entry and it is not stored). When the entries are the stored rows in order
// (`same`), no statement runs; otherwise `store` runs each one that would change something.
// Returns the number of entries stored or found stored.
template <typename Entry, typename Same, typename Store, typename Skip>
Result<size_t> store_list(db::Database& db, const std::vector<Entry>& entries, const ActorIds& ids,
                          const char* stored_sql, int key_columns, Same&& same, Store&& store, Skip&& skip) {
  // The cheap first pass: it holds one stored row at a time and stops at the first difference.
  bool unchanged = true;
  {
    auto stored = TRY(detail::StoredSequence::open(db, stored_sql));
    for (size_t k = 0; k < entries.size() && unchanged; ++k) {
      // An entry of an unknown actor has no stored row, so it is passed over without moving to the
      // next row. With ids {5, none, 7}, entry 0 is compared with the first row and entry 2 with
      // the second.
      if (ids[k]) {
        // Running out of rows counts as a difference. Rows left over after the last entry are not
        // looked at, and nothing here deletes them.
        unchanged = TRY(stored.next()) && same(stored, *ids[k], entries[k]);
      }
    }
  }
  // Stays empty when nothing differs, which tells the loop below to count without storing.
  std::optional<detail::StoredRows> stored;
  if (!unchanged) {
    stored = TRY(detail::StoredRows::load(db, stored_sql, key_columns));
  }
  size_t count = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    // Tested on unchanged packs too, so an unknown actor is reported at every import.
    if (!ids[k]) {
      skip(entries[k]);
      continue;
    }
    if (stored) {
      TRY(store(*stored, *ids[k], entries[k]));
    }
    // Counts written and already stored entries alike: five entries with one unknown actor give 4
    // on the first import and 4 on a repeat.
    ++count;
  }
  return count;
}

// The exact lookup by canonical name of each entry's actor; the import writes no actor, so what
// was stored at its start still holds.
template <typename Entry>
Result<ActorIds> actor_ids(db::Database& db, const detail::StoredIds& actors,
                           const std::vector<Entry>& entries) {
  // Holds one element per entry, found or not, because store_list pairs the two lists by index.
  ActorIds ids;
  ids.reserve(entries.size());
  for (const Entry& e : entries) {
    // Most of the work is meant for this in-memory lookup; only a name that is no stored canonical
    // name goes on to find_ref_actor_id, and if that gives no id either, the entry is skipped
    // later.
    if (auto id = actors.find(e.actor_name)) {
      ids.push_back(id);
    } else {
      ids.push_back(TRY(find_ref_actor_id(db, e.actor_name)));
    }
  }
  return ids;
}

// The unnamed argument is the actor id that store_list passes to each comparison; a technique has
// none. The numbers are column positions in k_stored_techniques.
bool same_technique(const detail::StoredSequence& row, int64_t, const ImportTechniqueView& t) {
  return row.holds(0, t.technique_id) && row.holds(1, t.technique_name) &&
         row.holds_text_or_null(2, t.tactic) && row.holds_text_or_null(3, t.platform) &&
         row.holds_text_or_null(4, t.description);
}

// The source is compared as well, since the upsert would rewrite it: a link stored by another pack
// counts as different.
bool same_link(const detail::StoredSequence& row, int64_t actor, const LinkView& l) {
  return row.holds(0, actor) && row.holds(1, l.technique_id) && row.holds_text_or_null(2, l.prevalence) &&
         row.holds_text_or_null(3, l.confidence) && row.holds_text_or_null(4, l.note) &&
         row.holds(5, std::string_view(k_link_source));
}

// Compares the key only, in line with an insert that leaves an existing row untouched.
bool same_procedure(const detail::StoredSequence& row, int64_t actor, const ProcedureView& p) {
  return row.holds(0, actor) && row.holds(1, p.technique_id) && row.holds(2, p.procedure_text);
}

Result<void> store_technique(db::Database& db, detail::StoredRows& stored, const ImportTechniqueView& t) {
  // The key is the technique id alone, matching the one key column store_pack names for this list.
  std::string key = detail::RowText().text(t.technique_id).take();
  std::string values = detail::RowText()
                           .text(t.technique_name)
                           .text_or_null(t.tactic)
                           .text_or_null(t.platform)
                           .text_or_null(t.description)
                           .take();
  return stored.write_unless_held(std::move(key), std::move(values), [&]() -> Result<void> {
    auto st = TRY(db.cached(k_upsert_technique));
    st.bind(1, t.technique_id)
        .bind(2, t.technique_name)
        .bind(3, t.tactic)
        .bind(4, t.platform)
        .bind(5, t.description)
        .bind(6, k_technique_source);
    return st.run();
  });
}

Result<void> store_link(db::Database& db, detail::StoredRows& stored, int64_t actor, const LinkView& l) {
  std::string key = detail::RowText().integer(actor).text(l.technique_id).take();
  // Same order as the columns after the key in k_stored_links, so that equal rows give equal
  // texts.
  std::string values = detail::RowText()
                           .text_or_null(l.prevalence)
                           .text_or_null(l.confidence)
                           .text_or_null(l.note)
                           .text(k_link_source)
                           .take();
  return stored.write_unless_held(std::move(key), std::move(values), [&]() -> Result<void> {
    auto st = TRY(db.cached(k_upsert_link));
    st.bind(1, actor)
        .bind(2, l.technique_id)
        .bind(3, l.prevalence)
        .bind(4, l.confidence)
        .bind(5, l.note)
        .bind(6, k_link_source);
    return st.run();
  });
}

// INSERT OR IGNORE: a stored (actor, technique, text) keeps its row, optional columns included.
Result<void> store_procedure(db::Database& db, detail::StoredRows& stored, int64_t actor,
                             const ProcedureView& p) {
  // The text is part of the key, so a reworded procedure is a new row beside the old one, not an
  // update of it.
  std::string key = detail::RowText().integer(actor).text(p.technique_id).text(p.procedure_text).take();
  return stored.write_unless_held(std::move(key), {}, [&]() -> Result<void> {
    auto st = TRY(db.cached(k_insert_procedure));
    st.bind(1, actor)
        .bind(2, p.technique_id)
        .bind(3, p.procedure_text)
        .bind(4, p.context_type)
        .bind(5, p.context_name)
        .bind(6, p.reference_name)
        .bind(7, p.reference_url)
        .bind(8, p.reference_external_id)
        .bind(9, k_link_source);
    return st.run();
  });
}

// The count is that of the statements the import stands for, run or found unchanged. The lists
// go in file order, techniques first (links and procedures refer to them).
Result<size_t> store_pack(db::Database& db, const detail::MitrePackView& pack) {
  // Loaded once and used for both lists that name actors.
  const auto actors = TRY(detail::StoredIds::load(db, k_stored_actors));
  // Techniques belong to no actor, so each gets the placeholder id 0. It only keeps store_list
  // from skipping them and reaches no statement.
  size_t count = TRY(store_list(
      db, pack.techniques, ActorIds(pack.techniques.size(), int64_t{0}), k_stored_techniques, 1,
      same_technique,
      [&](detail::StoredRows& stored, int64_t, const ImportTechniqueView& t) {
        return store_technique(db, stored, t);
      },
      [](const ImportTechniqueView&) {}));
  // From here on an entry may lack an actor. It is then logged and left out of the count, and the
  // import goes on with the others.
  count += TRY(store_list(
      db, pack.actor_techniques, TRY(actor_ids(db, actors, pack.actor_techniques)), k_stored_links, 2,
      same_link,
      [&](detail::StoredRows& stored, int64_t actor, const LinkView& l) {
        return store_link(db, stored, actor, l);
      },
      [](const LinkView& l) {
        err("MITRE actor-technique skipped, actor not found: {} -> {}", l.actor_name, l.technique_id);
      }));
  // Key columns 3 covers the whole selected row, which leaves no values to compare.
  count += TRY(store_list(
      db, pack.actor_technique_procedures, TRY(actor_ids(db, actors, pack.actor_technique_procedures)),
      k_stored_procedures, 3, same_procedure,
      [&](detail::StoredRows& stored, int64_t actor, const ProcedureView& p) {
        return store_procedure(db, stored, actor, p);
      },
      [](const ProcedureView& p) {
        err("MITRE procedure skipped, actor not found: {} -> {}", p.actor_name, p.technique_id);
      }));
  return count;
}

}  // namespace

namespace detail {

// Needs no database, so the file can be read and parsed before any transaction is open. A failure
// is returned for write_mitre_pack to report.
Result<MitrePackFile> read_mitre_pack_file(const std::string& path) {
  std::string text = TRY(paths::read_file(path, k_pack_read_ahead));
  return parse_mitre_pack_in_place(text, k_pack_read_ahead);
}

// Takes the whole result of the read so that a failed one is logged here and gives 0, with no
// transaction begun and the tables untouched.
Result<size_t> write_mitre_pack(db::Database& db, const Result<MitrePackFile>& file) {
  if (!file) {
    err("failed to load MITRE baseline pack: {}", file.error().message());
    return size_t{0};
  }
  // One transaction: a link to an unknown technique (a foreign-key error) or any other failure
  // leaves the tables as they were before this import.
  auto tx = TRY(db::Transaction::begin(db));
  size_t count = TRY(store_pack(db, file->pack));
  // Recorded after the lists and before the commit, so the version never stands without the rows
  // it names.
  TRY(set_ref_metadata(db, "mitre_pack_version", "mitre_tech_baseline"));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-import"));
  TRY(tx.commit());
  return count;
}

}  // namespace detail

// The temporary read result lives until write_mitre_pack returns, which keeps the pack alive for
// the whole write.
Result<size_t> import_mitre_baseline_pack(db::Database& db, const std::string& path) {
  return detail::write_mitre_pack(db, detail::read_mitre_pack_file(path));
}

}  // namespace vt::ref_intel
