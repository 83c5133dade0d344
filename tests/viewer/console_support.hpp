#pragma once

#include "shared/schema.hpp"
#include "tests/support/temp_dir.hpp"
#include "viewer/core/console_runs.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace vt::test {

// A folder with a database, and the fake console program (tests/viewer/fake_console.sh) told
// what to do per subcommand; FAKE_DIR points the fake at the folder.
class FakeConsole {
 public:
  FakeConsole() {
    std::filesystem::create_directory(m_dir.file("data"));
    auto db = db::Database::open(db_path().string());
    if (db) {
      (void)db::init_db(*db);
    }
    setenv("FAKE_DIR", m_dir.path().c_str(), 1);
  }
  ~FakeConsole() { unsetenv("FAKE_DIR"); }

  static std::string program() { return VT_SOURCE_DIR "/tests/viewer/fake_console.sh"; }
  std::filesystem::path db_path() const { return m_dir.file("data/ti.db"); }
  const TempDir& dir() const { return m_dir; }

  void mode(const std::string& subcommand, const std::string& lines) const {
    m_dir.write(subcommand + ".mode", lines);
  }
  // What the fake recorded for a subcommand; empty when it never ran.
  std::string record(const std::string& subcommand) const {
    auto p = m_dir.file(subcommand + ".rec");
    return std::filesystem::exists(p) ? read_text(p) : std::string();
  }

  // A console environment with these variables (VORNE_TI_CLI defaults to the fake) and the
  // viewer's own executable in `exe_dir`.
  viewer::ConsoleEnv env(std::map<std::string, std::string> vars = {}) const {
    vars.emplace("VORNE_TI_CLI", program());
    viewer::ConsoleEnv ce = viewer::ConsoleEnv::system();
    ce.env = [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    ce.executable = [dir = m_dir.path()]() -> Result<std::filesystem::path> {
      return dir / "bin" / "vorne-ti-ui";
    };
    return ce;
  }

 private:
  TempDir m_dir;
};

}  // namespace vt::test
