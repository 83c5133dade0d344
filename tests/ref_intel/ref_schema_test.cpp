/*
 * Checks the parts the importers build on: creating the reference schema, the metadata and malware
 * upserts, the actor lookup and the search for the reference folder. RefDb creates the schema in
 * its constructor, so the database tests start with tables and seed rows in place. The folder
 * search is tested mostly on values passed in, with one test that goes through the environment
 * variable.
 */
#include "engine/ref_intel/ref_schema.hpp"
#include "tests/ref_intel/ref_test_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vt::ref_intel {
namespace {

namespace fs = std::filesystem;
using test::RefDb;
using test::TempDir;

TEST(RefSchema, FreshDatabaseHasTenTablesAndFourSeeds) {
  RefDb d;
  // In LIKE an underscore matches one character of any kind, so it is escaped to count names that
  // begin with "ref_" and not, say, "refs".
  EXPECT_EQ(d.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'ref\\_%' ESCAPE '\\'"),
            10);
  EXPECT_EQ(d.column("SELECT key || '=' || value FROM ref_metadata ORDER BY key"),
            "actor_pack_version=none,last_pack_imported_at=never,mitre_pack_version=none,ref_schema_version=1");
}

TEST(RefSchema, SecondRunKeepsRowsAndChangedMetadata) {
  RefDb d;
  ASSERT_TRUE(set_ref_metadata(d.db(), "actor_pack_version", "pack_a"));
  ASSERT_TRUE(set_ref_metadata(d.db(), "malware_pack_source", "malware_families.json"));
  ASSERT_TRUE(upsert_ref_malware(d.db(), "Emotet", std::string("loader"), std::nullopt));
  std::string before = d.snapshot();
  // The constructor ran this once already. A seed written again would reset actor_pack_version
  // from "pack_a" to "none", so a seed may be inserted just where its key is absent.
  ASSERT_TRUE(ensure_ref_schema(d.db()));
  EXPECT_EQ(d.snapshot(), before);
  EXPECT_EQ(d.metadata("actor_pack_version"), "pack_a");
}

TEST(RefSchema, MetadataUpsertInsertsAndReplaces) {
  RefDb d;
  ASSERT_TRUE(set_ref_metadata(d.db(), "new_key", "one"));
  EXPECT_EQ(d.metadata("new_key"), "one");
  ASSERT_TRUE(set_ref_metadata(d.db(), "new_key", "two"));
  EXPECT_EQ(d.metadata("new_key"), "two");
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_metadata WHERE key = 'new_key'"), 1);
}

TEST(RefSchema, MalwareUpsertKeepsIdAndTakesNewValues) {
  RefDb d;
  auto first = upsert_ref_malware(d.db(), "Emotet", std::string("loader"), std::string("pack_a"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(d.db().exec("UPDATE ref_malware SET description = 'old', updated_at = '2000-01-01 00:00:00'"));
  // An absent value is stored as NULL, not read as "leave as is". The description goes too, though
  // the call has no parameter for it.
  auto second = upsert_ref_malware(d.db(), "Emotet", std::nullopt, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(d.text("SELECT coalesce(description, 'NULL') || coalesce(malware_type, 'NULL') || "
                   "coalesce(source_pack, 'NULL') FROM ref_malware"),
            "NULLNULLNULL");
  EXPECT_NE(d.text("SELECT updated_at FROM ref_malware"), "2000-01-01 00:00:00");

  auto other_case = upsert_ref_malware(d.db(), "EMOTET", std::nullopt, std::nullopt);
  ASSERT_TRUE(other_case);
  EXPECT_NE(*other_case, *first);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM ref_malware"), 2);
}

TEST(RefSchema, ActorLookupIsExact) {
  RefDb d;
  ASSERT_TRUE(d.db().exec("INSERT INTO ref_actors(canonical_name) VALUES ('APT28')"));
  auto hit = find_ref_actor_id(d.db(), "APT28");
  ASSERT_TRUE(hit);
  // Two layers: the Result is false on a database error, the optional inside it is empty when no
  // actor has the name.
  EXPECT_TRUE(hit->has_value());
  auto miss = find_ref_actor_id(d.db(), "apt28");
  ASSERT_TRUE(miss);
  EXPECT_FALSE(miss->has_value());
}

TEST(ReferenceDir, DecisionTable) {
  TempDir tmp;
  fs::path exe_with_assets = tmp.path() / "with" / "vorne-ti";
  tmp.write("with/assets/reference/.keep", "");
  fs::path exe_without_assets = tmp.path() / "without" / "vorne-ti";
  fs::create_directories(exe_without_assets.parent_path());
  fs::path plain_file = tmp.write("plain.txt", "x");
  // Temporary folders can lie behind symbolic links, so expected paths are made canonical like the
  // ones returned.
  const fs::path canon_ref = fs::canonical(tmp.path() / "with" / "assets" / "reference");

  struct Case {
    const char* name;
    std::optional<std::string> env;
    Result<fs::path> exe;
    std::string expect_error;  // empty: success
    fs::path expect_path;
  };
  std::vector<Case> cases;
  // The executable here does have its assets, so falling back would succeed. The error shows that
  // a set variable decides alone.
  cases.push_back({"env names nothing", std::string("/nowhere/at/all"), exe_with_assets,
                   "VORNE_TI_REFERENCE_DIR not found: /nowhere/at/all", {}});
  cases.push_back({"env empty, no fallback", std::string(""), exe_with_assets, "VORNE_TI_REFERENCE_DIR not found: ", {}});
  // A plain file passes: the path has to exist, but is not required to be a folder.
  cases.push_back({"env names a plain file", plain_file.string(), exe_without_assets, "", fs::canonical(plain_file)});
  cases.push_back({"env names the folder", (tmp.path() / "with" / "assets" / ".." / "assets" / "reference").string(),
                   exe_without_assets, "", canon_ref});
  cases.push_back({"exe unknown", std::nullopt, Result<fs::path>(Error("no such process")),
                   "current_exe failed: no such process", {}});
  cases.push_back({"exe without parent", std::nullopt, fs::path("vorne-ti"), "Could not find CLI executable directory", {}});
  cases.push_back({"no assets beside exe", std::nullopt, exe_without_assets,
                   "Reference directory not found: " + (exe_without_assets.parent_path() / "assets" / "reference").string(),
                   {}});
  cases.push_back({"assets beside exe", std::nullopt, exe_with_assets, "", canon_ref});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_reference_dir(c.env, c.exe);
    if (c.expect_error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.expect_path);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.expect_error);
    }
  }
}

TEST(ReferenceDir, ReadsTheEnvironment) {
  ::setenv("VORNE_TI_REFERENCE_DIR", "/nowhere/vorne-ref", 1);
  // The result is kept and checked after the variable is removed: a failing ASSERT returns from
  // the test and would otherwise leave it set for later tests in the process.
  auto r = find_reference_dir();
  ::unsetenv("VORNE_TI_REFERENCE_DIR");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "VORNE_TI_REFERENCE_DIR not found: /nowhere/vorne-ref");
}

}  // namespace
}  // namespace vt::ref_intel
