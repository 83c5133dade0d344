/*
 * Imports actor packs into temporary databases and reads the result back with SQL, from a complete
 * pack through merging, rejected files and a failing database to alias normalisation.
 * import_actor_pack fails in two ways: a pack that cannot be read or parsed prints one line to
 * stderr and counts as success with 0 entries, while a database error is returned and undoes the
 * pack. The tests therefore weigh the return value, the captured stderr and the stored rows
 * together, with snapshots to show that a bad import wrote nothing.
 */
#include "engine/ref_intel/ref_intel.hpp"
#include "tests/ref_intel/ref_test_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vt::ref_intel {
namespace {

using test::RefDb;
using test::TempDir;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string k_actor_pack = test::ref_fixture("actors_mitre_baseline.json").string();

TEST(ActorPack, ImportsTheFixtureAndIsIdempotent) {
  RefDb d;
  CaptureStderr();
  auto first = import_actor_pack(d.db(), k_actor_pack);
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_TRUE(first) << first.error().message();
  // The count is that of the pack's actor entries, here three; aliases, families and sectors do
  // not add to it.
  EXPECT_EQ(*first, 3u);
  EXPECT_EQ(d.metadata("actor_pack_version"), "actors_test_v1");
  EXPECT_EQ(d.metadata("last_pack_imported_at"), "runtime-import");

  // Scalar columns, `active` defaults and the pack name as source.
  EXPECT_EQ(
      d.column("SELECT canonical_name || ':' || active || ':' || coalesce(short_name, 'NULL') || ':' || "
               "coalesce(confidence, 'NULL') || ':' || source_pack FROM ref_actors ORDER BY id"),
      "APT28:1:Fancy Bear:high:actors_test_v1,Lazarus Group:0:NULL:NULL:actors_test_v1,"
      "Minimal Actor:1:NULL:NULL:actors_test_v1");
  // Aliases: stored as written, normalised key; "sofacy" of the second actor loses to "Sofacy".
  EXPECT_EQ(d.column("SELECT alias_norm FROM ref_actor_aliases ORDER BY id"),
            "fancy bear,sofacy,strontium,hidden cobra");
  EXPECT_EQ(d.text("SELECT alias FROM ref_actor_aliases ORDER BY id"), "  Fancy\tBEAR ");
  // A family named by two actors takes the later type; each link keeps its own confidence.
  EXPECT_EQ(d.text("SELECT malware_type FROM ref_malware WHERE family_name = 'Zebrocy'"), "loader");
  EXPECT_EQ(d.column("SELECT coalesce(am.confidence, 'NULL') FROM ref_actor_malware am JOIN ref_malware m "
                     "ON m.id = am.malware_id WHERE m.family_name = 'Zebrocy' ORDER BY am.actor_id"),
            "NULL,low");
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_sectors"), 2);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actor_sectors"), 3);
  // Techniques of the actor pack are checked but not stored.
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_techniques"), 0);

  // CURRENT_TIMESTAMP has a resolution of one second, so a second import could leave the same
  // stamp as the first. Setting an old date makes a renewed updated_at visible.
  ASSERT_TRUE(d.db().exec("UPDATE ref_actors SET updated_at = '2000-01-01 00:00:00'"));
  // Ids are joined to names to show that rows are updated in place. A delete followed by an insert
  // would keep the names but could change the ids that the link tables refer to.
  std::string ids = d.column("SELECT id || canonical_name FROM ref_actors ORDER BY id") +
                    d.column("SELECT id || family_name FROM ref_malware ORDER BY id");
  auto second = import_actor_pack(d.db(), k_actor_pack);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 3u);
  EXPECT_EQ(d.column("SELECT id || canonical_name FROM ref_actors ORDER BY id") +
                d.column("SELECT id || family_name FROM ref_malware ORDER BY id"),
            ids);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actor_aliases"), 4);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actor_sectors"), 3);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actors WHERE updated_at = '2000-01-01 00:00:00'"), 0);
}

TEST(ActorPack, MergesByNameAndNeverRemoves) {
  RefDb d;
  TempDir tmp;
  auto pack1 = tmp.write("a.json", R"({"pack_name": "p1", "actors": [
      {"canonical_name": "X", "short_name": "x1", "aliases": ["Old"], "sectors": [{"sector_name": "Energy"}]},
      {"canonical_name": "X", "aliases": ["Second"], "malware": [{"family_name": "M"}]}]})");
  // A load failure would also be true here, with a count of 0, so it is the row checks below that
  // prove the import.
  ASSERT_TRUE(import_actor_pack(d.db(), pack1.string()));
  // Two entries of one name: one row with the second entry's values, the lists of both.
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actors"), 1);
  // The second entry has no short_name, and its absence is written as NULL over "x1": the scalar
  // columns are replaced as a whole, not filled in where missing.
  EXPECT_EQ(d.text("SELECT coalesce(short_name, 'NULL') FROM ref_actors"), "NULL");
  EXPECT_EQ(d.column("SELECT alias FROM ref_actor_aliases ORDER BY id"), "Old,Second");

  auto pack2 =
      tmp.write("b.json", R"({"pack_name": "p2", "actors": [{"canonical_name": "X", "aliases": []}]})");
  ASSERT_TRUE(import_actor_pack(d.db(), pack2.string()));
  EXPECT_EQ(d.column("SELECT alias FROM ref_actor_aliases ORDER BY id"), "Old,Second");
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_actor_sectors"), 1);
  EXPECT_EQ(d.metadata("actor_pack_version"), "p2");

  // A pack without actors is valid. It returns 0 just as a rejected file does, but it records its
  // name, so the metadata tells the two apart.
  auto empty = tmp.write("c.json", R"({"pack_name": "empty", "actors": []})");
  auto r = import_actor_pack(d.db(), empty.string());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(d.metadata("actor_pack_version"), "empty");
}

// A pack whose root has 20 other keys, then `key` again.
std::string many_keys_then(const std::string& key) {
  std::string text = R"({"pack_name": "p", "actors": [])";
  // With pack_name, actors and k0 to k19 the root has 22 keys before the last one. "k20" makes 23
  // different keys, while "k3" repeats an earlier one far from its first use.
  for (int k = 0; k < 20; ++k) {
    text += fmt::format(R"(, "k{}": {})", k, k);
  }
  return text + R"(, ")" + key + R"(": 0})";
}

// What the strict JSON reader accepts in a skipped value is accepted: integers wider than 64
// bits, deep nesting, many keys.
TEST(ActorPack, UnusualButValidSkippedValuesImport) {
  std::string deep(2000, '[');
  deep += std::string(2000, ']');
  const std::vector<std::string> texts = {
      R"({"pack_name": "p", "wide": 123456789012345678901234567890, "deep": )" + deep +
          R"(, "actors": [{"canonical_name": "A", "n": -98765432109876543210987654321, "x": )" + deep + "}]}",
      many_keys_then("k20"),
  };
  TempDir tmp;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    // Both packs are named "p", so a fresh database per text keeps the version check from passing
    // on the previous import.
    RefDb d;
    CaptureStderr();
    auto r = import_actor_pack(d.db(), tmp.write("pack.json", text).string());
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(d.metadata("actor_pack_version"), "p");
  }
}

TEST(ActorPack, InvalidFilesPrintTheirReasonAndWriteNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // part of the line after "failed to load actor pack: "
  };
  // Positions in the reasons count from 0: actors[1] is the second actor. Faults in skipped values
  // count too: 1e400 is beyond the range of a double and fails under the unknown key x. An integer
  // wider than 64 bits is read as a double, so as a name it is reported as the floating point
  // 1.2345678901234568e+29. Where one actor lacks its name and a later one repeats a key, the
  // repeated key is the reason given, so duplicates are looked for before fields are checked.
  const std::vector<Case> cases = {
      {"not json", "{pack_name", "parse error"},
      {"byte-order mark", "\xEF\xBB\xBF{\"pack_name\": \"p\", \"actors\": []}", "expected value"},
      {"trailing text", R"({"pack_name": "p", "actors": []} x)", "parse error"},
      {"invalid utf-8", "{\"pack_name\": \"p\xff\", \"actors\": []}", "ill-formed UTF-8"},
      {"root is a list", R"([{"pack_name": "p", "actors": []}])", "expected struct ActorPack"},
      {"duplicate root key", R"({"pack_name": "p", "pack_name": "q", "actors": []})",
       "duplicate field `pack_name`"},
      {"duplicate unknown key", R"({"pack_name": "p", "actors": [], "x": 1, "x": 2})", "duplicate field `x`"},
      {"duplicate actor key",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A", "active": true, "active": false}]})",
       "duplicate field `active`"},
      // A key given twice is reported first wherever it is, skipped values included.
      {"duplicate key in a skipped value",
       R"({"pack_name": "p", "actors": [], "x": {"a": [{"b": 1, "b": 2}]}})", "duplicate field `b`"},
      {"duplicate key in an actor's skipped value",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A", "x": [{"k": 1, "k": 2}]}]})",
       "duplicate field `k`"},
      {"duplicate key after an earlier fault",
       R"({"pack_name": "p", "actors": [{"short_name": "B"}, {"canonical_name": "A", "active": true, "active": false}]})",
       "duplicate field `active`"},
      {"duplicate among many keys", many_keys_then("k3"), "duplicate field `k3`"},
      {"number out of range", R"({"pack_name": "p", "actors": [], "x": 1e400})", "number overflow"},
      {"wide integer as a name",
       R"({"pack_name": "p", "actors": [{"canonical_name": 123456789012345678901234567890}]})",
       "invalid type: floating point `1.2345678901234568e+29`, expected a string at "
       "actors[0].canonical_name"},
      {"no pack_name", R"({"actors": []})", "missing field `pack_name`"},
      {"no actors", R"({"pack_name": "p"})", "missing field `actors`"},
      {"actors null", R"({"pack_name": "p", "actors": null})", "invalid type: null, expected a sequence"},
      {"actor without name",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A"}, {"short_name": "B"}]})",
       "missing field `canonical_name` at actors[1]"},
      {"actor as a list", R"({"pack_name": "p", "actors": [["A"]]})", "expected struct ActorJson"},
      {"active as text", R"({"pack_name": "p", "actors": [{"canonical_name": "A", "active": "yes"}]})",
       "invalid type: string \"yes\", expected a boolean at actors[0].active"},
      {"active as number", R"({"pack_name": "p", "actors": [{"canonical_name": "A", "active": 1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {"aliases null", R"({"pack_name": "p", "actors": [{"canonical_name": "A", "aliases": null}]})",
       "expected a sequence at actors[0].aliases"},
      {"alias not text", R"({"pack_name": "p", "actors": [{"canonical_name": "A", "aliases": ["a", 2]}]})",
       "at actors[0].aliases[1]"},
      {"technique without id",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A", "techniques": [{"technique_name": "x"}]}]})",
       "missing field `technique_id` at actors[0].techniques[0]"},
      {"technique name null",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A", "techniques": [{"technique_id": "T1", "technique_name": null}]}]})",
       "invalid type: null, expected a string"},
      {"malware without family",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A", "malware": [{"malware_type": "x"}]}]})",
       "missing field `family_name`"},
      {"sector name number",
       R"({"pack_name": "p", "actors": [{"canonical_name": "A", "sectors": [{"sector_name": 5}]}]})",
       "invalid type: integer `5`, expected a string"},
  };

  RefDb d;
  // The fixture goes in first so that the snapshot has rows to lose: it then shows deleted or
  // changed rows as well as added ones.
  ASSERT_TRUE(import_actor_pack(d.db(), k_actor_pack));
  const std::string before = d.snapshot();
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = tmp.write("pack.json", c.text);
    CaptureStderr();
    auto r = import_actor_pack(d.db(), path.string());
    std::string printed = GetCapturedStderr();
    // An unusable pack is no error to the caller: the result holds 0 and the reason goes to
    // stderr. Database errors take the other route, see DatabaseErrorRollsThePackBack.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_THAT(printed, testing::StartsWith("failed to load actor pack: "));
    EXPECT_THAT(printed, HasSubstr(c.reason));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_EQ(d.snapshot(), before);
  }

  CaptureStderr();
  auto missing = import_actor_pack(d.db(), (tmp.path() / "absent.json").string());
  EXPECT_EQ(GetCapturedStderr(), "failed to load actor pack: No such file or directory (os error 2)\n");
  ASSERT_TRUE(missing);
  EXPECT_EQ(d.snapshot(), before);
}

TEST(ActorPack, DatabaseErrorRollsThePackBack) {
  RefDb d;
  ASSERT_TRUE(import_actor_pack(d.db(), k_actor_pack));
  // RAISE(ABORT) undoes the current statement and leaves the transaction open with its earlier
  // changes. Rows written before the refused sector therefore disappear only if the importer rolls
  // the transaction back.
  ASSERT_TRUE(
      d.db().exec("CREATE TRIGGER no_boom BEFORE INSERT ON ref_sectors WHEN NEW.sector_name = 'Boom' "
                  "BEGIN SELECT RAISE(ABORT, 'sector refused'); END;"));
  const std::string before = d.snapshot();
  TempDir tmp;
  // The refused sector belongs to the second entry, so an import in pack order has already written
  // New Actor with its alias and family when the error comes.
  auto path = tmp.write("pack.json", R"({"pack_name": "p2", "actors": [
      {"canonical_name": "New Actor", "aliases": ["fresh"], "malware": [{"family_name": "Fresh"}]},
      {"canonical_name": "APT28", "sectors": [{"sector_name": "Boom"}]}]})");
  auto r = import_actor_pack(d.db(), path.string());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("sector refused"));
  EXPECT_EQ(d.snapshot(), before);
  EXPECT_FALSE(d.db().in_transaction());

  // The start-up step names the failed pack and goes on with the others.
  tmp.write("ref/actors_mitre_baseline.json", test::read_text(path));
  CaptureStderr();
  // The folder holds the actor pack alone and the trigger still exists. The line about the missing
  // MITRE pack proves that the next step ran after the actor pack failed.
  import_reference_packs_from(d.db(), tmp.path() / "ref");
  std::string printed = GetCapturedStderr();
  EXPECT_THAT(printed, HasSubstr("actor pack import skipped: sector refused\n"));
  EXPECT_THAT(printed, HasSubstr("failed to load MITRE baseline pack: No such file or directory"));
}

// normalize_alias trims, turns each run of white space into one space and lower-cases, with
// Unicode spaces and letters included.
TEST(ActorPack, AliasNormalisation) {
  // The split literals are needed: a hex escape takes as many hex digits as follow, so \xA0
  // directly before "Bear" would swallow B, e and a. The İ of two bytes becomes an i and a
  // combining dot, three bytes together, so a key can be longer than its alias.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Fancy\tBEAR ", "fancy bear"},
      {"\xE2\x80\x83"
       "ÇOZY\xC2\xA0\xC2\xA0"
       "Bear\n",
       "çozy bear"},  // em space, no-break spaces
      {"   ", ""},
      {"", ""},
      {"İstanbul Group", "i\xCC\x87stanbul group"},  // full lower-casing, not per byte
  };
  for (const auto& [alias, norm] : cases) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(normalize_alias(alias), norm);
  }
}

}  // namespace
}  // namespace vt::ref_intel
