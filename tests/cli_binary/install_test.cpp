// The program in a folder of its own (binary and assets copied there), so these runs may use
// the defaults beside the executable without touching the build tree's own database.
#include "shared/db.hpp"
#include "shared/secret_store.hpp"
#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using EnvMap = std::map<std::string, std::optional<std::string>>;

constexpr const char* k_attack_map =
    "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing email]\n"
    "- technique_id: T1059.001\n  technique_name: \"Command and Scripting Interpreter: PowerShell\"\n"
    "  phrases: [powershell]\n";

class InstalledProgram : public testing::Test {
 protected:
  void SetUp() override {
    fs::path built = vorne_ti_path();
    fs::copy_file(built, install.file("vorne-ti"));
    fs::copy(built.parent_path() / "assets", install.file("assets"), fs::copy_options::recursive);
    work.write("feeds.yaml", "feeds: []\n");
    work.write("attack_map.yaml", k_attack_map);
  }

  RunResult run(const std::vector<std::string>& args, EnvMap env = {}) {
    env.try_emplace("VORNE_TI_DB", std::nullopt);
    env.try_emplace("XDG_CONFIG_HOME", home.path().string());
    env.try_emplace("VT_API_KEY", std::nullopt);
    env.try_emplace("URLHAUS_AUTH_KEY", std::nullopt);
    env.try_emplace("VORNE_TI_REFERENCE_DIR", std::nullopt);
    return run_program(install.file("vorne-ti").string(), args, RunOptions{env, work.path()});
  }

  db::Database open_db() { return std::move(db::Database::open(install.file("ti.db").string())).value(); }

  TempDir install;
  TempDir work;
  TempDir home;
};

TEST_F(InstalledProgram, ResetDbMakesTheDatabaseBesideTheExecutable) {
  RunResult r = run({"reset-db"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Database reset (all data removed).\n");
  EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
  ASSERT_TRUE(fs::exists(install.file("ti.db")));
  EXPECT_FALSE(fs::exists(work.file("ti.db")));

  db::Database db = open_db();
  std::set<std::string> tables;
  auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  while (*st->step()) {
    tables.insert(st->get_text(0));
  }
  size_t ref_tables = 0;
  for (const auto& t : tables) {
    ref_tables += t.rfind("ref_", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(tables.size() - ref_tables, 15u);
  EXPECT_EQ(ref_tables, 10u);
  // Seeds and the versions of the shipped packs, after all three imported without error.
  std::map<std::string, std::string> meta;
  auto st_meta = db.prepare("SELECT key, value FROM ref_metadata");
  while (*st_meta->step()) {
    meta[st_meta->get_text(0)] = st_meta->get_text(1);
  }
  ASSERT_EQ(meta.size(), 5u);
  EXPECT_EQ(meta["ref_schema_version"], "1");
  EXPECT_THAT(meta["actor_pack_version"], testing::Not(testing::AnyOf("", "none")));
  EXPECT_EQ(meta["mitre_pack_version"], "mitre_tech_baseline");
  EXPECT_EQ(meta["malware_pack_source"], "malware_families.json");
  EXPECT_EQ(meta["last_pack_imported_at"], "runtime-seed");
}

// The copies in the config folder beside the executable win over --feeds and the working folder.
TEST_F(InstalledProgram, ConfigFolderCopiesWin) {
  install.write("config/feeds.yaml", "items: []\n");
  RunResult r = run({"--feeds", work.file("feeds.yaml").string(), "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: missing field `feeds`\n");

  install.write("config/feeds.yaml", "feeds: []\n");
  install.write("config/attack_map.yaml",
                "- {technique_id: T1204, technique_name: User Execution, phrases: [opened]}\n");
  ASSERT_EQ(run({"reset-db"}).status, 0);
  {
    db::Database db = open_db();
    ASSERT_TRUE(db.exec("INSERT INTO items(source, source_url, item_url, content) VALUES ('s','f','https://x/1',"
                        "'A user opened the phishing email.')"));
  }
  r = run({"update-techniques", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Inserted 1 techniques\n");
  {
    db::Database db = open_db();
    auto st = db.prepare("SELECT group_concat(technique_id) FROM item_techniques");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->get_text(0), "T1204");
  }

  // A broken config copy of the map stops every command, though the working folder has a good one.
  install.write("config/attack_map.yaml", "");
  r = run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::HasSubstr("Error: failed to parse attack_map.yaml\n"));
}

// A stray "," line once made the YAML reader collect empty documents until memory ran out:
// the start-up files now fail at once with the reader's position, and an unreadable
// sources.yaml falls back to empty source records as any other.
TEST_F(InstalledProgram, StrayCommaInAStartUpFileEndsAtOnce) {
  struct Case {
    const char* file;
    std::string text;
    int status;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {"feeds.yaml", ",\nfeeds:\n  - https://a.example/rss\n", 1, "at line 1 column 1"},
           {"attack_map.yaml", std::string(k_attack_map) + ",\n", 1, "Error: failed to parse attack_map.yaml\n"},
           {"sources.yaml", ",\nmeta:\n  a.example: {publisher: A}\n", 0, "[sources] no sources.yaml found"},
       }) {
    SCOPED_TRACE(c.file);
    work.write("feeds.yaml", "feeds: []\n");
    work.write("attack_map.yaml", k_attack_map);
    work.write(c.file, c.text);
    RunResult r = run({"--sources", work.file("sources.yaml").string(), "list"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, testing::HasSubstr(c.err));
  }
}

// Only an entry that can be read counts as the config copy: a dangling link there leaves the
// feed list and the attack map of the working folder in use.
TEST_F(InstalledProgram, DanglingConfigLinksAreNotConfigFiles) {
  fs::create_directories(install.file("config"));
  fs::create_symlink(install.file("config/gone-feeds.yaml"), install.file("config/feeds.yaml"));
  fs::create_symlink(install.file("config/gone-map.yaml"), install.file("config/attack_map.yaml"));
  ASSERT_EQ(run({"reset-db"}).status, 0);
  {
    db::Database db = open_db();
    ASSERT_TRUE(db.exec("INSERT INTO items(source, source_url, item_url, content) VALUES ('s','f','https://x/1',"
                        "'The actor sent a phishing email.')"));
  }
  RunResult r = run({"update-techniques", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("Error")));
  EXPECT_EQ(r.out, "Inserted 1 techniques\n");
}

TEST_F(InstalledProgram, MissingAttackMapEndsTheRun) {
  fs::remove(work.file("attack_map.yaml"));
  RunResult r = run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Error: failed to read attack map yaml at 'attack_map.yaml'\n\nCaused by:\n    No such file "
                       "or directory (os error 2)\n"),
            r.err.size() - std::string("Error: failed to read attack map yaml at 'attack_map.yaml'\n\nCaused by:\n"
                                       "    No such file or directory (os error 2)\n")
                               .size())
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(InstalledProgram, MissingReferenceDirIsOneLineAndTheRunGoesOn) {
  RunResult r = run({"list"}, {{"VORNE_TI_REFERENCE_DIR", (work.path() / "nowhere").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("reference packs skipped: VORNE_TI_REFERENCE_DIR not found: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("S.no"), std::string::npos);
}

TEST_F(InstalledProgram, ApiKeyFromTheEnvironmentIsStoredProtected) {
  RunResult r = run({"list"}, {{"VT_API_KEY", "abc-secret-key"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("abc-secret-key"), std::string::npos);
  EXPECT_EQ(r.err.find("abc-secret-key"), std::string::npos);
  fs::path store = install.file("config/secrets.json");
  ASSERT_TRUE(fs::exists(store));
  struct stat sb {};
  ASSERT_EQ(stat(store.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  std::string text = read_text(store);
  EXPECT_EQ(text.find("abc-secret-key"), std::string::npos) << text;
  // Nor merely encoded: the base64 of the key (at any of the three alignments) is not there either.
  for (const char* encoded : {"YWJjLXNlY3JldC1rZX", "FiYy1zZWNyZXQta2V5", "hYmMtc2VjcmV0LWtle"}) {
    EXPECT_EQ(text.find(encoded), std::string::npos) << encoded;
  }

  // A second run without the variable leaves the stored key readable for this user.
  r = run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  EXPECT_EQ(secrets::get_vt_api_key(install.file("config")), std::optional<std::string>("abc-secret-key"));
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(InstalledProgram, UpdateTechniquesCountsNewRowsOnly) {
  ASSERT_EQ(run({"reset-db"}).status, 0);
  {
    db::Database db = open_db();
    ASSERT_TRUE(db.exec("INSERT INTO items(source, source_url, item_url, content) VALUES ('s','f','https://x/1',"
                        "'The actor sent a phishing email. A powershell loader ran.')"));
  }
  RunResult r = run({"update-techniques", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Inserted 2 techniques\n");
  r = run({"update-techniques", "1"});
  EXPECT_EQ(r.out, "Inserted 0 techniques\n");
  r = run({"update-techniques", "99"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Inserted 0 techniques\n");
}

}  // namespace
}  // namespace vt::test
