#pragma once

// What the black-box tests of the built program share: a working folder set up as a user's,
// and ways to read back what a run stored and printed.

#include "shared/db.hpp"
#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vt::test {

// Writes the start-up files that every run reads from its working folder: the feed list given
// and the repository's attack_map.yaml.
inline void write_startup_files(const TempDir& dir, const std::string& startup_feeds = "feeds: []\n") {
  dir.write("feeds.yaml", startup_feeds);
  std::filesystem::copy_file(std::filesystem::path(VT_SOURCE_DIR) / "attack_map.yaml",
                             dir.file("attack_map.yaml"));
}

// A working folder with the start-up files and a database of its own.
struct Workspace {
  TempDir dir;
  std::filesystem::path db = dir.file("ti.db");

  explicit Workspace(const std::string& startup_feeds = "feeds: []\n") {
    write_startup_files(dir, startup_feeds);
  }
  RunResult run(const std::vector<std::string>& args) const {
    return run_program(vorne_ti_path(), args, RunOptions{{{"VORNE_TI_DB", db.string()}}, dir.path()});
  }
  // Runs SQL on the database, which a first run (or the test) has created with its schema.
  void exec(const std::string& sql) const {
    auto conn = db::Database::open(db.string());
    ASSERT_TRUE(conn && conn->exec(sql)) << sql;
  }
  // The first column of the first row as an integer; -1 when there is no row.
  int64_t scalar(const std::string& sql) const {
    auto conn = db::Database::open(db.string());
    auto st = conn->prepare(sql);
    EXPECT_TRUE(st) << sql;
    auto row = st->step();
    return row && *row ? st->get_int64(0) : -1;
  }
  // The first column of the first row as text; "<no row>" when there is none.
  std::string text(const std::string& sql) const {
    auto conn = db::Database::open(db.string());
    auto st = conn->prepare(sql);
    auto row = st->step();
    return row && *row ? st->get_text(0) : "<no row>";
  }
  // sqlite3's answer to the statements (list mode, "|" between columns).
  std::string sql(const std::string& statements) const {
    RunResult r = run_program("/usr/bin/sqlite3", {db.string(), statements});
    EXPECT_EQ(r.status, 0) << statements << "\n" << r.err;
    return r.out;
  }
};

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vt::test
