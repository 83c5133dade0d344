#pragma once

#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

// A working folder with the start-up files and a database of its own.
struct Workspace {
  TempDir dir;
  std::filesystem::path db = dir.file("ti.db");

  Workspace() {
    dir.write("feeds.yaml", "feeds: []\n");
    std::filesystem::copy_file(std::filesystem::path(VT_SOURCE_DIR) / "attack_map.yaml",
                               dir.file("attack_map.yaml"));
  }
  RunResult run(const std::vector<std::string>& args) const {
    return run_program(vorne_ti_path(), args, RunOptions{{{"VORNE_TI_DB", db.string()}}, dir.path()});
  }
  // sqlite3's answer to the statements (list mode, "|" between columns).
  std::string sql(const std::string& statements) const {
    RunResult r = run_program("/usr/bin/sqlite3", {db.string(), statements});
    EXPECT_EQ(r.status, 0) << statements << "\n" << r.err;
    return r.out;
  }
};

}  // namespace vt::test
