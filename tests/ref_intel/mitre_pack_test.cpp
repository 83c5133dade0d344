/*
 * Imports technique packs on top of the actor fixture and checks rows, counts and messages. A pack
 * holds techniques, links from actors to techniques, and procedures; the last two name their actor
 * by canonical name, so the actors have to be in the database first. Entries of an unknown actor
 * are skipped with a line on stderr, a link to an unknown technique fails the whole pack, and a
 * file that cannot be parsed prints its reason and returns 0.
 */
#include "engine/ref_intel/ref_intel.hpp"
#include "tests/ref_intel/ref_test_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vt::ref_intel {
namespace {

using test::RefDb;
using test::TempDir;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string k_actor_pack = test::ref_fixture("actors_mitre_baseline.json").string();
const std::string k_mitre_pack = test::ref_fixture("mitre_tech_baseline.json").string();

class MitrePack : public testing::Test {
 protected:
  // Links and procedures are matched against ref_actors, so without this import they would be
  // skipped. Googletest runs it on a new fixture object, and so a new database, for each test.
  void SetUp() override { ASSERT_TRUE(import_actor_pack(d.db(), k_actor_pack)); }
  RefDb d;
  TempDir tmp;
};

TEST_F(MitrePack, ImportsTheFixtureTwiceWithTheSameResult) {
  CaptureStderr();
  auto first = import_mitre_baseline_pack(d.db(), k_mitre_pack);
  std::string printed = GetCapturedStderr();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 7u);  // 3 techniques, 2 links, 2 procedures
  // Actor names match canonical names exactly: not by case, not by alias.
  EXPECT_EQ(printed,
            "MITRE actor-technique skipped, actor not found: apt28 -> T1105\n"
            "MITRE actor-technique skipped, actor not found: Fancy Bear -> T1105\n"
            "MITRE procedure skipped, actor not found: Nobody -> T1566\n");
  EXPECT_EQ(d.metadata("mitre_pack_version"), "mitre_tech_baseline");
  EXPECT_EQ(d.metadata("last_pack_imported_at"), "runtime-import");
  EXPECT_EQ(d.column("SELECT technique_id || ':' || coalesce(tactic, 'NULL') || ':' || coalesce(platform, 'NULL') "
                     "|| ':' || source_pack FROM ref_techniques ORDER BY technique_id"),
            "T1059.001:execution:NULL:baseline,T1105:command-and-control:NULL:baseline,"
            "T1566:initial-access:Windows:baseline");
  EXPECT_EQ(d.column("SELECT a.canonical_name || '>' || t.technique_id || ':' || coalesce(t.confidence, 'NULL') "
                     "|| ':' || t.source_pack FROM ref_actor_techniques t JOIN ref_actors a ON a.id = t.actor_id "
                     "ORDER BY t.technique_id"),
            "Lazarus Group>T1059.001:medium:mitre_tech_baseline,APT28>T1566:high:mitre_tech_baseline");
  const std::string before = d.snapshot();

  // Overwrites the URL in both stored procedures. If the second import updated them, the pack's
  // values would return; "kept" in both rows shows that a known procedure is ignored.
  ASSERT_TRUE(d.db().exec("UPDATE ref_actor_technique_procedures SET reference_url = 'kept'"));
  CaptureStderr();
  auto second = import_mitre_baseline_pack(d.db(), k_mitre_pack);
  GetCapturedStderr();
  ASSERT_TRUE(second);
  // The count stays 7 though no procedure is added: entries whose actor is found are counted,
  // whether or not they change a row.
  EXPECT_EQ(*second, 7u);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actor_technique_procedures"), 2);
  // A procedure seen again keeps its stored optional columns.
  EXPECT_EQ(d.column("SELECT DISTINCT reference_url FROM ref_actor_technique_procedures"), "kept");
  // Puts back the URL of each of the two procedures, told apart by context_name, so that the
  // snapshot from before the edit can be compared.
  ASSERT_TRUE(d.db().exec("UPDATE ref_actor_technique_procedures SET reference_url = 'https://example.org/r1' "
                          "WHERE context_name = 'Test'; UPDATE ref_actor_technique_procedures SET reference_url = "
                          "NULL WHERE context_name IS NULL"));
  EXPECT_EQ(d.snapshot(), before);  // technique timestamps untouched too
}

TEST_F(MitrePack, LaterPackOverwritesTechniqueFields) {
  CaptureStderr();
  ASSERT_TRUE(import_mitre_baseline_pack(d.db(), k_mitre_pack));
  GetCapturedStderr();
  // tactic and description are absent here. The update writes them as NULL, so the
  // "initial-access" of the fixture is lost rather than kept.
  auto path = tmp.write("m.json", R"({"techniques": [{"technique_id": "T1566", "technique_name": "Phishing v2"}]})");
  auto r = import_mitre_baseline_pack(d.db(), path.string());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(d.text("SELECT technique_name || ':' || coalesce(tactic, 'NULL') || ':' || coalesce(description, 'NULL') "
                   "FROM ref_techniques WHERE technique_id = 'T1566'"),
            "Phishing v2:NULL:NULL");
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actor_techniques"), 2);  // never removed
}

TEST_F(MitrePack, EmptyPackOnlyRecordsTheVersion) {
  // The root may be an object or a list that gives its parts by position. Missing parts count as
  // empty, so "[]" and the list with one empty list are both valid packs without entries.
  for (const char* text : {"{}", "[]", " [ [ ] ] "}) {
    SCOPED_TRACE(text);
    // Resetting the version on each pass proves that this text wrote it, not the one before.
    ASSERT_TRUE(set_ref_metadata(d.db(), "mitre_pack_version", "none"));
    auto path = tmp.write("m.json", text);
    auto r = import_mitre_baseline_pack(d.db(), path.string());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, 0u);
    EXPECT_EQ(d.metadata("mitre_pack_version"), "mitre_tech_baseline");
  }
}

TEST_F(MitrePack, InvalidFilesPrintTheirReasonAndWriteNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  // Lists can stand in for objects, with checked lengths: the root has 3 parts, so 4 are refused;
  // a technique needs 5 elements, nulls included, so ["T1", "n", null, null] is too short; a
  // procedure has 8 fields, so 9 are too many.
  const std::vector<Case> cases = {
      {"not json", "{\"techniques\": [", "parse error"},
      {"trailing text", "{} {}", "expected end of input"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value"},
      {"root is text", "\"x\"", "expected struct MitreBaselinePack"},
      {"root list too long", "[[], [], [], []]", "invalid length 4"},
      {"duplicate key", R"({"techniques": [{"technique_id": "T1", "technique_id": "T2", "technique_name": "n"}]})",
       "duplicate field `technique_id`"},
      {"technique without name", R"({"techniques": [{"technique_id": "T1"}]})",
       "missing field `technique_name` at techniques[0]"},
      {"technique id null", R"({"techniques": [{"technique_id": null, "technique_name": "n"}]})",
       "invalid type: null, expected a string"},
      {"techniques null", R"({"techniques": null})", "expected a sequence at techniques"},
      {"technique array short", R"({"techniques": [["T1", "n", null, null]]})",
       "invalid length 4, expected struct ImportTechnique with 5 elements"},
      {"link without technique", R"({"actor_techniques": [{"actor_name": "APT28"}]})",
       "missing field `technique_id` at actor_techniques[0]"},
      {"link note number", R"({"actor_techniques": [{"actor_name": "APT28", "technique_id": "T1566", "note": 3}]})",
       "invalid type: integer `3`, expected a string"},
      {"procedure as object list",
       R"({"actor_technique_procedures": {"actor_name": "APT28"}})", "expected a sequence"},
      {"procedure array long", R"({"actor_technique_procedures": [["a","b","c",null,null,null,null,null,null]]})",
       "invalid length 9"},
  };
  CaptureStderr();
  ASSERT_TRUE(import_mitre_baseline_pack(d.db(), k_mitre_pack));
  GetCapturedStderr();
  const std::string before = d.snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = tmp.write("m.json", c.text);
    CaptureStderr();
    auto r = import_mitre_baseline_pack(d.db(), path.string());
    std::string printed = GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_THAT(printed, testing::StartsWith("failed to load MITRE baseline pack: "));
    EXPECT_THAT(printed, HasSubstr(c.reason));
    EXPECT_EQ(d.snapshot(), before);
  }
  CaptureStderr();
  ASSERT_TRUE(import_mitre_baseline_pack(d.db(), (tmp.path() / "absent.json").string()));
  EXPECT_EQ(GetCapturedStderr(), "failed to load MITRE baseline pack: No such file or directory (os error 2)\n");
}

TEST_F(MitrePack, UnknownTechniqueInALinkRollsThePackBack) {
  const std::string before = d.snapshot();
  // APT28 exists, so the link is not skipped and its insert is tried; T9999 is in no table and
  // breaks the foreign key. T1566 is valid and checks that the rest of the pack goes too.
  auto path = tmp.write("m.json", R"({
      "techniques": [{"technique_id": "T1566", "technique_name": "Phishing"}],
      "actor_techniques": [{"actor_name": "APT28", "technique_id": "T9999"}]})");
  auto r = import_mitre_baseline_pack(d.db(), path.string());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("FOREIGN KEY"));
  EXPECT_EQ(d.snapshot(), before);
  EXPECT_EQ(d.metadata("mitre_pack_version"), "none");

  // At start-up the failure is one line and the malware pack still runs.
  tmp.write("ref/mitre_tech_baseline.json", test::read_text(path));
  tmp.write("ref/malware_families.json", R"([{"name": "Emotet"}])");
  CaptureStderr();
  // The actors from SetUp make the link reach the foreign key again. last_pack_imported_at was
  // "runtime-import" after SetUp, so "runtime-seed" proves that the malware pack ran after the
  // failure.
  import_reference_packs_from(d.db(), tmp.path() / "ref");
  std::string printed = GetCapturedStderr();
  EXPECT_THAT(printed, HasSubstr("mitre tech pack import skipped: FOREIGN KEY constraint failed\n"));
  EXPECT_EQ(d.metadata("last_pack_imported_at"), "runtime-seed");
}

}  // namespace
}  // namespace vt::ref_intel
