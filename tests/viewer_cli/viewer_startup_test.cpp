#include "shared/secret_store.hpp"
#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

const std::string k_viewer = VT_BIN_DIR "/vorne-ti-ui";

// No display: start-up failures must show before any window is tried.
RunResult run_viewer(const TempDir& dir, std::map<std::string, std::optional<std::string>> env,
                     const std::string& program = k_viewer) {
  env.emplace("DISPLAY", std::nullopt);
  env.emplace("WAYLAND_DISPLAY", std::nullopt);
  env.emplace("VT_API_KEY", std::nullopt);
  env.emplace("URLHAUS_AUTH_KEY", std::nullopt);
  env.emplace("XDG_CONFIG_HOME", dir.file("xdg").string());
  return run_program(program, {}, RunOptions{std::move(env), dir.path()});
}

TEST(ViewerProgram, DatabaseFailuresEndStartUpWithTheErrorReport) {
  TempDir dir;
  const fs::path missing = dir.file("no/such/ti.db");
  RunResult r = run_viewer(dir, {{"VORNE_TI_DB", missing.string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: open " + missing.string() + "\n\nCaused by:\n    unable to open database file\n");
  EXPECT_EQ(r.out, "");

  const std::string notes = "not a database, and it stays as it is\n";
  const fs::path file = dir.write("notes.db", notes);
  r = run_viewer(dir, {{"VORNE_TI_DB", file.string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: file is not a database\n");
  EXPECT_EQ(read_text(file), notes);
}

// Unset or empty VORNE_TI_DB: ti.db in the current folder, created with the schema; with no
// window system the loop's error is one line and the status is still 0.
TEST(ViewerProgram, DefaultDatabaseAndNoWindowSystem) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    TempDir dir;
    RunResult r = run_viewer(dir, {{"VORNE_TI_DB", value}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[ui] GUI shell error: "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("ti.db")));
  }
}

// Keys from the environment land, trimmed and protected, in config/secrets.json beside the
// viewer; a blank one is not stored.
TEST(ViewerProgram, StoresApiKeysBesideTheViewer) {
  TempDir dir;
  fs::create_directory(dir.file("app"));
  const fs::path copy = dir.file("app/vorne-ti-ui");
  fs::copy_file(k_viewer, copy);
  RunResult r = run_viewer(dir,
                           {{"VT_API_KEY", "  vt-key-123 \t"},
                            {"URLHAUS_AUTH_KEY", "   "},
                            {"VORNE_TI_DB", dir.file("missing/ti.db").string()}},
                           copy.string());
  EXPECT_EQ(r.status, 1);
  secrets::SecretCfg cfg = secrets::load_secret_cfg(dir.file("app/config"));
  ASSERT_TRUE(cfg.vt_api_key);
  EXPECT_EQ(cfg.vt_api_key->find("vt-key-123"), std::string::npos);
  EXPECT_FALSE(cfg.urlhaus_api_key);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1), 0);
  auto key = secrets::reveal_stored_vt_key(*cfg.vt_api_key, cfg, dir.file("app/config"));
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(*key, "vt-key-123");
}

}  // namespace
}  // namespace vt::test
