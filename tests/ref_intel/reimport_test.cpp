// The importers skip statements that would change nothing and look names up once per import.
// These tests run a sequence of pack versions through them and through a literal importer (one
// statement per entry, as the pack formats define the import) and compare every row, the
// counts and the messages after each step.
#include "engine/ref_intel/ref_intel.hpp"
#include "tests/ref_intel/ref_test_util.hpp"

#include "shared/console.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace vt::ref_intel {
namespace {

using test::RefDb;
using test::TempDir;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// ---- the literal importer ----

using Value = std::variant<int64_t, std::optional<std::string>>;

// Binds the values to ?1, ?2 and so on in list order, so each caller lists them in the order of
// its placeholders. The variant picks the overload for an integer or an optional string;
// std::nullopt is how a NULL column is passed.
Result<void> run(db::Database& db, const std::string& sql, const std::vector<Value>& values) {
  auto st = TRY(db.prepare(sql));
  int n = 1;
  for (const Value& v : values) {
    std::visit([&](const auto& x) { st.bind(n++, x); }, v);
  }
  return st.run();
}

// For names that were written just before, so a missing row is an error here, unlike
// find_ref_actor_id, where it is a normal answer.
Result<int64_t> id_of(db::Database& db, const std::string& sql, const std::string& key) {
  auto q = TRY(db.prepare(sql));
  q.bind(1, key);
  if (!TRY(q.step())) {
    return db::no_rows_error();
  }
  return q.get_int64(0);
}

// Takes the pack in order and runs the statements for each entry, without comparing to stored rows
// or remembering ids, as the reference result for import_actor_pack. The text is parsed before the
// transaction begins, and rows and metadata are committed together at the end.
Result<size_t> literal_actor_import(db::Database& db, const std::string& text) {
  ActorPack pack = TRY(parse_actor_pack(text));
  auto tx = TRY(db::Transaction::begin(db));
  for (const ActorJson& a : pack.actors) {
    // The conflict branch updates the row in place, so the actor keeps its id and its links. It
    // assigns the optional columns from the new entry, NULL included, and sets updated_at even
    // when nothing else differs. created_at is not named and so stays.
    auto st = TRY(db.prepare(
        "INSERT INTO ref_actors (canonical_name, short_name, description, origin_country, motivation, "
        "first_seen, "
        "last_seen, active, confidence, source_pack, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, "
        "CURRENT_TIMESTAMP) ON CONFLICT(canonical_name) DO UPDATE SET short_name = excluded.short_name, "
        "description = excluded.description, origin_country = excluded.origin_country, motivation = "
        "excluded.motivation, first_seen = excluded.first_seen, last_seen = excluded.last_seen, active = "
        "excluded.active, confidence = excluded.confidence, source_pack = excluded.source_pack, updated_at = "
        "CURRENT_TIMESTAMP"));
    st.bind(1, a.canonical_name).bind(2, a.short_name).bind(3, a.description).bind(4, a.origin_country);
    // active counts as true when the pack leaves it out, so such an actor is stored as 1.
    st.bind(5, a.motivation)
        .bind(6, a.first_seen)
        .bind(7, a.last_seen)
        .bind(8, a.active.value_or(true) ? 1 : 0);
    st.bind(9, a.confidence).bind(10, pack.pack_name);
    TRY(st.run());
    // Read back by name, since the upsert may have inserted a row or updated an old one, and the
    // lookup gives the id in both cases.
    int64_t actor = TRY(id_of(db, "SELECT id FROM ref_actors WHERE canonical_name = ?1", a.canonical_name));
    for (const std::string& alias : a.aliases) {
      // OR IGNORE drops an alias whose normalised key is taken: in k_v1 "Alpha" comes first, and
      // "alpha " with the same key "alpha" is not stored.
      TRY(run(db, "INSERT OR IGNORE INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES(?1, ?2, ?3)",
              {actor, alias, normalize_alias(alias)}));
    }
    for (const MalwareJson& m : a.malware) {
      // Each mention writes the family again, so the last actor to name it decides its type, and a
      // family listed twice ends with the later entry. In k_v2 actor C gives F7 as x and then y,
      // so y remains.
      int64_t family = TRY(upsert_ref_malware(db, m.family_name, m.malware_type, pack.pack_name));
      TRY(run(db,
              "INSERT INTO ref_actor_malware (actor_id, malware_id, confidence, note, source_pack) VALUES "
              "(?1, ?2, "
              "?3, ?4, ?5) ON CONFLICT(actor_id, malware_id) DO UPDATE SET confidence = excluded.confidence, "
              "note = "
              "excluded.note, source_pack = excluded.source_pack",
              {actor, family, m.confidence, std::nullopt, pack.pack_name}));
    }
    for (const SectorJson& s : a.sectors) {
      TRY(run(db, "INSERT INTO ref_sectors(sector_name) VALUES(?1) ON CONFLICT(sector_name) DO NOTHING",
              {s.sector_name}));
      int64_t sector = TRY(id_of(db, "SELECT id FROM ref_sectors WHERE sector_name = ?1", s.sector_name));
      // note is bound as NULL in each import, so a note entered by hand is cleared by the next
      // one.
      TRY(run(db,
              "INSERT INTO ref_actor_sectors (actor_id, sector_id, confidence, note, source_pack) VALUES "
              "(?1, ?2, "
              "?3, ?4, ?5) ON CONFLICT(actor_id, sector_id) DO UPDATE SET confidence = excluded.confidence, "
              "note = "
              "excluded.note, source_pack = excluded.source_pack",
              {actor, sector, s.confidence, std::nullopt, pack.pack_name}));
    }
  }
  TRY(set_ref_metadata(db, "actor_pack_version", pack.pack_name));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-import"));
  TRY(tx.commit());
  return pack.actors.size();
}

// Counterpart of import_mitre_baseline_pack. Techniques are written before the links because a
// link refers to a technique that may come from the same pack.
Result<size_t> literal_mitre_import(db::Database& db, const std::string& text) {
  MitreBaselinePack pack = TRY(parse_mitre_baseline_pack(text));
  auto tx = TRY(db::Transaction::begin(db));
  size_t count = 0;
  for (const ImportTechnique& t : pack.techniques) {
    // source_pack and updated_at are missing from the conflict branch, so a known technique keeps
    // its first source and its time stamp.
    TRY(run(
        db,
        "INSERT INTO ref_techniques (technique_id, technique_name, tactic, platform, description, "
        "source_pack) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(technique_id) DO UPDATE SET technique_name = "
        "excluded.technique_name, tactic = excluded.tactic, platform = excluded.platform, description = "
        "excluded.description",
        {t.technique_id, t.technique_name, t.tactic, t.platform, t.description, std::string("baseline")}));
    ++count;
  }
  for (const ImportActorTechnique& l : pack.actor_techniques) {
    auto actor = TRY(find_ref_actor_id(db, l.actor_name));
    if (!actor) {
      err("MITRE actor-technique skipped, actor not found: {} -> {}", l.actor_name, l.technique_id);
      // A skipped entry is not counted. With k_v1 alone, Z and C are unknown, which gives 3
      // techniques + 2 links + 3 procedures = 8. Once k_v2 has added C, the same pack gives 3 + 3
      // + 4 = 10.
      continue;
    }
    TRY(run(
        db,
        "INSERT INTO ref_actor_techniques (actor_id, technique_id, prevalence, confidence, note, "
        "source_pack) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(actor_id, technique_id) DO UPDATE SET prevalence = "
        "excluded.prevalence, confidence = excluded.confidence, note = excluded.note, source_pack = "
        "excluded.source_pack",
        {*actor, l.technique_id, l.prevalence, l.confidence, l.note, std::string("mitre_tech_baseline")}));
    ++count;
  }
  for (const ImportActorTechniqueProcedure& p : pack.actor_technique_procedures) {
    auto actor = TRY(find_ref_actor_id(db, p.actor_name));
    if (!actor) {
      err("MITRE procedure skipped, actor not found: {} -> {}", p.actor_name, p.technique_id);
      continue;
    }
    // A procedure that is already stored is ignored, its optional columns with it: in k_v1 the
    // second "p1" of A brings the URL "other", and "u1" stays. It is counted all the same.
    TRY(run(db,
            "INSERT OR IGNORE INTO ref_actor_technique_procedures (actor_id, technique_id, procedure_text, "
            "context_type, context_name, reference_name, reference_url, reference_external_id, source_pack) "
            "VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            {*actor, p.technique_id, p.procedure_text, p.context_type, p.context_name, p.reference_name,
             p.reference_url, p.reference_external_id, std::string("mitre_tech_baseline")}));
    ++count;
  }
  TRY(set_ref_metadata(db, "mitre_pack_version", "mitre_tech_baseline"));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-import"));
  TRY(tx.commit());
  return count;
}

Result<size_t> literal_family_import(db::Database& db, const std::string& text) {
  std::vector<MalwareJsonEntry> entries = TRY(parse_malware_families(text));
  auto tx = TRY(db::Transaction::begin(db));
  size_t count = 0;
  for (const MalwareJsonEntry& e : entries) {
    // Names are trimmed before storing, so " F5 " becomes F5, and the blank entry is dropped. k_v1
    // gives 4: F1, F5, F1 again and F3.
    std::string_view name = text::trim_ws(e.name);
    if (!name.empty()) {
      TRY(upsert_ref_malware(db, name, e.malware_type, e.source_pack));
      ++count;
    }
  }
  TRY(set_ref_metadata(db, "malware_pack_source", "malware_families.json"));
  TRY(set_ref_metadata(db, "last_pack_imported_at", "runtime-seed"));
  TRY(tx.commit());
  return count;
}

// ---- the comparison ----

// Every row of every reference table in rowid order, rowids included, without the time stamps.
// Procedure ids are left out: an INSERT OR IGNORE that is ignored still draws an AUTOINCREMENT
// number, one that is not run does not, so procedures added later get smaller ids.
std::string rows_without_times(RefDb& d) {
  std::string out;
  for (const std::string& t : test::ref_tables()) {
    out += "## " + t + "\n";
    // The rowid is this table's AUTOINCREMENT id, so both have to go. The literal '' takes its
    // place, as the columns that follow each begin with a comma.
    const bool procedures = t == "ref_actor_technique_procedures";
    std::string columns = procedures ? "''" : "rowid";
    // Column names come from SQLite itself, so a column added to the schema is compared without a
    // change here.
    auto info = d.db().prepare("SELECT name FROM pragma_table_info('" + t + "')");
    while (info && *info->step()) {
      std::string c = info->get_text(0);
      if (c != "created_at" && c != "updated_at" && !(procedures && c == "id")) {
        // quote() writes NULL as a bare word and text in quotes, so a missing value and the text
        // 'NULL' stay distinct, and get_text gets no null to read.
        columns += ", quote(" + c + ")";
      }
    }
    auto st = d.db().prepare("SELECT " + columns + " FROM " + t + " ORDER BY rowid");
    while (st && *st->step()) {
      for (int c = 0; c < st->column_count(); ++c) {
        out += st->get_text(c) + "|";
      }
      out += '\n';
    }
  }
  return out;
}

// One version of the three packs, as JSON text: the literal importers take the text, the others
// read it from a temporary file.
struct Packs {
  std::string actors;
  std::string mitre;
  std::string families;
};

// Z is in no pack and C arrives with k_v2, so their entries are skipped at first with a message.
// Actor B names F1 twice, and T3 and F3 come in list form. The actor pack calls F1 a rat while the
// family pack calls it a worm, so even an unchanged round sets F1 to rat and back to worm, which
// an importer that skips statements has to get right.
const Packs k_v1{
    R"({"pack_name": "p1", "actors": [
      {"canonical_name": "A", "aliases": ["Alpha", "alpha ", "A1"],
       "malware": [{"family_name": "F1", "malware_type": "rat", "confidence": "high"}, {"family_name": "F2"}],
       "sectors": [{"sector_name": "Energy", "confidence": "low"}]},
      {"canonical_name": "B", "description": "b", "active": false,
       "malware": [{"family_name": "F1", "malware_type": "rat"}, {"family_name": "F3", "malware_type": "loader"},
                   {"family_name": "F1", "malware_type": "rat"}],
       "sectors": [{"sector_name": "Energy"}, {"sector_name": "Finance"}]}]})",
    R"({"techniques": [
        {"technique_id": "T1", "technique_name": "One", "tactic": "execution"},
        {"technique_id": "T2", "technique_name": "Two", "platform": "Windows", "description": "d2"},
        ["T3", "Three", null, null, null]],
      "actor_techniques": [
        {"actor_name": "A", "technique_id": "T1", "prevalence": "common"},
        {"actor_name": "Z", "technique_id": "T1"},
        {"actor_name": "B", "technique_id": "T2", "note": "n"},
        {"actor_name": "C", "technique_id": "T3"}],
      "actor_technique_procedures": [
        {"actor_name": "A", "technique_id": "T1", "procedure_text": "p1", "reference_url": "u1"},
        {"actor_name": "B", "technique_id": "T2", "procedure_text": "p2"},
        {"actor_name": "A", "technique_id": "T1", "procedure_text": "p1", "reference_url": "other"},
        {"actor_name": "C", "technique_id": "T3", "procedure_text": "p3"}]})",
    R"([{"name": "F1", "malware_type": "worm", "source_pack": "fam"}, {"name": " F5 "},
        {"name": "F1", "malware_type": "worm", "source_pack": "fam"}, ["F3", [], "loader", "fam"], {"name": "  "}])",
};

// Changed values, a new actor that the old links were waiting for, reordered and repeated
// entries (the later one wins), new rows.
const Packs k_v2{
    R"({"pack_name": "p2", "actors": [
      {"canonical_name": "C", "malware": [{"family_name": "F1", "malware_type": "x"}, {"family_name": "F4"},
                                           {"family_name": "F1", "malware_type": "y"},
                                           {"family_name": "F7", "malware_type": "x"},
                                           {"family_name": "F7", "malware_type": "y"}]},
      {"canonical_name": "A", "aliases": ["Al", "Alpha"], "short_name": "a",
       "malware": [{"family_name": "F1", "malware_type": "backdoor"}, {"family_name": "F2", "confidence": "low"}],
       "sectors": [{"sector_name": "Finance", "confidence": "high"}, {"sector_name": "Health"}]}]})",
    R"({"techniques": [
        {"technique_id": "T4", "technique_name": "Four"},
        {"technique_id": "T2", "technique_name": "Two", "tactic": "persistence"},
        {"technique_id": "T1", "technique_name": "One"},
        {"technique_id": "T1", "technique_name": "One again", "tactic": "execution"}],
      "actor_techniques": [
        {"actor_name": "C", "technique_id": "T3"},
        {"actor_name": "A", "technique_id": "T1", "prevalence": "rare", "note": "changed"},
        {"actor_name": "A", "technique_id": "T4"},
        {"actor_name": "A", "technique_id": "T4", "confidence": "low"}],
      "actor_technique_procedures": [
        {"actor_name": "C", "technique_id": "T3", "procedure_text": "p3"},
        {"actor_name": "A", "technique_id": "T1", "procedure_text": "p1 revised"},
        {"actor_name": "B", "technique_id": "T2", "procedure_text": "p2"}]})",
    R"([{"name": "F1", "malware_type": "worm", "source_pack": "fam2"}, {"name": "F6", "source_pack": "fam2"},
        {"name": "F4"}])",
};

// Hand edits between two starts: the next import puts the pack's values back.
const char* const k_hand_edits =
    "UPDATE ref_actor_techniques SET note = 'hand';"
    "UPDATE ref_techniques SET tactic = NULL WHERE technique_id = 'T1';"
    "DELETE FROM ref_actor_technique_procedures WHERE procedure_text = 'p2';"
    "DELETE FROM ref_actor_aliases WHERE alias = 'A1';"
    "UPDATE ref_actor_malware SET confidence = 'hand';"
    "UPDATE ref_malware SET malware_type = 'hand', description = 'hand';";

// Carries two databases through the same steps, one with the importers and one with the literal
// ones. The state is not reset in between, so a wrongly skipped statement in one step can also
// show in later comparisons.
TEST(Reimport, RowsCountsAndMessagesMatchTheLiteralImport) {
  RefDb fast;
  RefDb literal;
  TempDir tmp;
  struct Step {
    const char* name;
    const Packs* packs;
    const char* edits;
  };
  // The order gives the steps different starting points: empty tables, the same pack again,
  // altered rows, newer and older values. Going back to k_v1 keeps C and its family links, since
  // imports do not delete.
  const std::vector<Step> steps = {
      {"fresh", &k_v1, nullptr},
      {"unchanged", &k_v1, nullptr},
      {"after hand edits", &k_v1, k_hand_edits},
      {"new versions", &k_v2, nullptr},
      {"unchanged again", &k_v2, nullptr},
      {"older versions", &k_v1, nullptr},
      {"edits, then v2", &k_v2, k_hand_edits},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.edits != nullptr) {
      ASSERT_TRUE(fast.db().exec(s.edits));
      ASSERT_TRUE(literal.db().exec(s.edits));
    }
    const auto actors = tmp.write("a.json", s.packs->actors);
    const auto mitre = tmp.write("m.json", s.packs->mitre);
    const auto families = tmp.write("f.json", s.packs->families);

    CaptureStderr();
    // The packs run in the same order on both sides. Actors come first because links look them up,
    // and families last because their type replaces the one from the actor pack.
    auto a = import_actor_pack(fast.db(), actors.string());
    auto m = import_mitre_baseline_pack(fast.db(), mitre.string());
    auto f = import_malware_families_pack(fast.db(), families);
    const std::string fast_printed = GetCapturedStderr();
    CaptureStderr();
    auto la = literal_actor_import(literal.db(), s.packs->actors);
    auto lm = literal_mitre_import(literal.db(), s.packs->mitre);
    auto lf = literal_family_import(literal.db(), s.packs->families);
    const std::string literal_printed = GetCapturedStderr();

    ASSERT_TRUE(a && m && f && la && lm && lf);
    EXPECT_EQ(*a, *la);
    EXPECT_EQ(*m, *lm);
    EXPECT_EQ(*f, *lf);
    // Messages are compared as one text, so their order counts too: skipped links before skipped
    // procedures.
    EXPECT_EQ(fast_printed, literal_printed);
    EXPECT_EQ(rows_without_times(fast), rows_without_times(literal));
  }
}

// Actors and the families a pack names are renewed at every import (updated_at); techniques
// keep their time stamps, and unchanged links and procedures are not written.
TEST(Reimport, UnchangedPacksRenewActorAndFamilyTimes) {
  RefDb d;
  TempDir tmp;
  const auto actors = tmp.write("a.json", k_v1.actors);
  const auto mitre = tmp.write("m.json", k_v1.mitre);
  const auto families = tmp.write("f.json", k_v1.families);
  CaptureStderr();
  ASSERT_TRUE(import_actor_pack(d.db(), actors.string()));
  ASSERT_TRUE(import_mitre_baseline_pack(d.db(), mitre.string()));
  ASSERT_TRUE(import_malware_families_pack(d.db(), families));
  GetCapturedStderr();
  // The single quotes are part of the value, as it is pasted into SQL as a text literal.
  const char* const k_old = "'2000-01-01 00:00:00'";
  for (const char* table :
       {"ref_actors", "ref_malware", "ref_techniques", "ref_actor_technique_procedures"}) {
    // Dates far in the past make a renewed stamp visible even if both imports run within the same
    // second.
    ASSERT_TRUE(
        d.db().exec(fmt::format("UPDATE {} SET created_at = {}, updated_at = {}", table, k_old, k_old)));
  }

  CaptureStderr();
  ASSERT_TRUE(import_actor_pack(d.db(), actors.string()));
  ASSERT_TRUE(import_mitre_baseline_pack(d.db(), mitre.string()));
  ASSERT_TRUE(import_malware_families_pack(d.db(), families));
  GetCapturedStderr();
  auto count = [&](const char* table, const char* column) {
    return d.scalar(fmt::format("SELECT count(*) FROM {} WHERE {} = {}", table, column, k_old));
  };
  EXPECT_EQ(count("ref_actors", "updated_at"), 0);  // 2 actors, renewed
  EXPECT_EQ(count("ref_actors", "created_at"), 2);
  EXPECT_EQ(count("ref_malware", "updated_at"), 0);  // F1, F2, F3 and F5, renewed
  EXPECT_EQ(count("ref_malware", "created_at"), 4);
  EXPECT_EQ(count("ref_techniques", "updated_at"), 3);
  // p1 of A and p2 of B: the repeated p1 was ignored, and p3 was skipped because k_v1 has no actor
  // C.
  EXPECT_EQ(count("ref_actor_technique_procedures", "updated_at"), 2);
}

}  // namespace
}  // namespace vt::ref_intel
