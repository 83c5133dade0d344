#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

using EnvMap = std::map<std::string, std::optional<std::string>>;

constexpr const char* k_feeds = "feeds:\n  - https://example.test/a\n";

constexpr const char* k_attack_map =
    "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing email]\n";

// Runs in `dir`, which gets a small attack map unless it has one: the start-up needs it.
RunResult run_in(const TempDir& dir, const std::vector<std::string>& args, EnvMap env) {
  if (!fs::exists(dir.file("attack_map.yaml"))) {
    dir.write("attack_map.yaml", k_attack_map);
  }
  return run_program(vorne_ti_path(), args, RunOptions{std::move(env), dir.path()});
}

TEST(StartUp, ResetDbCreatesAndEmptiesTheDatabase) {
  TempDir dir;
  dir.write("feeds.yaml", k_feeds);
  const fs::path db = dir.file("ti.db");
  RunResult r = run_in(dir, {"reset-db"}, {{"VORNE_TI_DB", db.string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Database reset (all data removed).\n");
  EXPECT_TRUE(fs::exists(db));
  // And again on the existing file.
  r = run_in(dir, {"reset-db"}, {{"VORNE_TI_DB", db.string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[+] Database reset (all data removed).\n");
}

struct FailCase {
  std::string name;
  std::string feeds_yaml;  // empty: no feed list at all
  std::vector<std::string> args;
  std::string report;  // the whole of stderr
};

TEST(StartUp, FeedListFailuresEndTheRunBeforeTheArm) {
  const std::vector<FailCase> cases = {
      {"missing", "", {"list"}, "Error: No such file or directory (os error 2)\n"},
      {"missing, reset-db", "", {"reset-db"}, "Error: No such file or directory (os error 2)\n"},
      {"missing --feeds file",
       k_feeds,
       {"--feeds", "other.yaml", "reset-db"},
       "Error: No such file or directory (os error 2)\n"},
      {"not a feed list", "items: []\n", {"reset-db"}, "Error: missing field `feeds`\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.feeds_yaml.empty()) {
      dir.write("feeds.yaml", c.feeds_yaml);
    }
    RunResult r = run_in(dir, c.args, {{"VORNE_TI_DB", dir.file("ti.db").string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.out, "");
  }
}

// Programs that start together on a file that does not exist yet race to switch it to WAL;
// SQLite reports that at once instead of waiting, and every start must still succeed.
TEST(StartUp, SimultaneousStartsOnANewDatabase) {
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    dir.write("feeds.yaml", k_feeds);
    dir.write("attack_map.yaml", k_attack_map);
    const std::string db = dir.file("new.db").string();
    std::vector<RunResult> results(6);
    std::vector<std::thread> threads;
    for (auto& slot : results) {
      threads.emplace_back([&dir, &db, &slot] { slot = run_in(dir, {"list"}, {{"VORNE_TI_DB", db}}); });
    }
    for (auto& t : threads) {
      t.join();
    }
    for (const RunResult& r : results) {
      EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.err;
    }
  }
}

TEST(StartUp, EmptyFeedListIsAccepted) {
  TempDir dir;
  dir.write("feeds.yaml", "feeds: []\n");
  RunResult r = run_in(dir, {"reset-db"}, {{"VORNE_TI_DB", dir.file("ti.db").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
}

struct DbPathCase {
  std::string name;
  EnvMap env;                      // VORNE_TI_DB as the case sets it
  std::string dotenv;              // content of .env in the working folder, if any
  std::vector<std::string> extra;  // options before the subcommand
  std::string expect_file;         // relative to the working folder: the database that must appear
  std::string absent_file;         // and one that must not
};

TEST(StartUp, DatabasePathChoice) {
  TempDir dir;
  const std::string abs_db = dir.file("by-option.db").string();
  const std::vector<DbPathCase> cases = {
      {"variable wins over --db",
       {{"VORNE_TI_DB", "from-env.db"}},
       "",
       {"--db", abs_db},
       "from-env.db",
       "by-option.db"},
      {"relative variable is relative to the working folder",
       {{"VORNE_TI_DB", "sub.db"}},
       "",
       {},
       "sub.db",
       ""},
      {"empty variable counts as unset", {{"VORNE_TI_DB", ""}}, "", {"--db", abs_db}, "by-option.db", ""},
      {"variable that is not UTF-8 is ignored",
       {{"VORNE_TI_DB", "bad-\xff.db"}},
       "",
       {"--db", abs_db},
       "by-option.db",
       "bad-\xff.db"},
      {"variable set only in .env has no effect",
       {{"VORNE_TI_DB", std::nullopt}},
       "VORNE_TI_DB=dotenv.db\n",
       {"--db", abs_db},
       "by-option.db",
       "dotenv.db"},
  };
  for (const DbPathCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir cwd;
    cwd.write("feeds.yaml", k_feeds);
    if (!c.dotenv.empty()) {
      cwd.write(".env", c.dotenv);
    }
    fs::remove(abs_db);
    std::vector<std::string> args = c.extra;
    args.push_back("reset-db");
    RunResult r = run_in(cwd, args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    fs::path expected =
        fs::path(c.expect_file) == fs::path("by-option.db") ? fs::path(abs_db) : cwd.file(c.expect_file);
    EXPECT_TRUE(fs::exists(expected)) << expected;
    if (!c.absent_file.empty()) {
      EXPECT_FALSE(fs::exists(cwd.file(c.absent_file)));
      EXPECT_FALSE(fs::exists(dir.file(c.absent_file)));
    }
  }
}

}  // namespace
}  // namespace vt::test
