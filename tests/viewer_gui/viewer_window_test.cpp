/*
 * Checks the viewer's main window from outside: its properties on the X server, its first start in
 * an empty folder, its themes, its behaviour beside a writing database connection, and the exit
 * status of a failed script. Mostly a test seeds a database, runs the viewer to the end of a
 * script and then examines dumps and screenshots. The window property test differs: the viewer
 * runs on a second thread, and two marker files hold it open while other programs query it.
 */
#include "tests/support/test_db.hpp"
#include "tests/viewer_gui/gui_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Polls every 20 ms and looks for the file before the clock, so a file that is already there
// counts even with a limit of zero. The steady clock keeps the limit independent of changes to the
// system time.
bool wait_for_file(const fs::path& p, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(p)) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Returns void because ASSERT needs that; a failure ends only this helper, and the calling test
// goes on. The first row's published_at carries an offset: 10:00 at +02:00 must show as 08:00:00Z
// in the list. The second title checks text outside ASCII.
void seed_items(const std::string& db_path) {
  auto db = db::Database::open(db_path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db::init_db(*db));
  ASSERT_TRUE(
      db->exec("INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, "
               "confidence) VALUES "
               "('Example Labs', 'https://labs.example/feed', 'https://labs.example/apt-report', 'APT "
               "report: new loader', "
               "'2024-03-01T10:00:00+02:00', '2024-03-01T09:00:00Z', 'High'),"
               "('CERT', 'https://cert.example/rss', 'https://cert.example/adv-1', '勒索软件 advisory', "
               "'2024-02-01T00:00:00Z', '2024-02-01T00:00:00Z', 'Medium')"));
}

// The window's title, size, minimum size and icon as the X server sees them.
TEST(ViewerWindow, TitleSizeLimitsAndIcon) {
  VT_NEED_DISPLAY();
  TempDir dir;
  const fs::path ready = dir.file("ready");
  const fs::path go = dir.file("go");
  // run_viewer returns only when the viewer has ended, so it needs its own thread; a deferred
  // launch would not start before get(). If an ASSERT returns early, the future's destructor waits
  // for the task, so the locals captured by reference outlive it.
  auto viewer = std::async(std::launch::async, [&] {
    return run_viewer(dir,
                      fmt::format("wait 2\nsignal {}\nwait-for {} 60\nquit\n", ready.string(), go.string()));
  });
  ASSERT_TRUE(wait_for_file(ready, std::chrono::seconds(30)));
  RunResult info = run_program("/usr/bin/xwininfo", {"-name", "Vorne CTI"});
  RunResult hints = run_program("/usr/bin/xprop", {"-name", "Vorne CTI", "WM_NAME", "WM_NORMAL_HINTS"});
  RunResult icon =
      run_program("/usr/bin/xprop", {"-name", "Vorne CTI", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
  // Lets the viewer quit, so it has to come after the three queries that look the window up by its
  // title.
  dir.write("go", "");
  RunResult r = viewer.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(info.out.find("Width: 1460"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Height: 670"), std::string::npos) << info.out;
  EXPECT_NE(hints.out.find("WM_NAME(STRING) = \"Vorne CTI\""), std::string::npos) << hints.out;
  EXPECT_NE(hints.out.find("program specified minimum size: 1100 by 650"), std::string::npos) << hints.out;
  // 256 x 256, and the ember of our icon (0xFFE5421C as ARGB) among its pixels.
  EXPECT_EQ(icon.out.substr(0, 34), "_NET_WM_ICON(CARDINAL) = 256, 256,") << icon.out.substr(0, 200);
  // The commas on both sides make this match a whole number and not part of a longer one.
  EXPECT_NE(icon.out.find(", 4293214748,"), std::string::npos);
}

// A fresh folder: the database is created with the main schema and the window shows the
// empty item list in the default theme.
TEST(ViewerWindow, FreshFolder) {
  VT_NEED_DISPLAY();
  TempDir dir;
  RunResult r = run_viewer(dir, "wait 2\nscreenshot fresh.png\ndump-visible fresh.txt\nquit\n",
                           {{"VORNE_TI_DB", std::nullopt}});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_themed_screenshot(dir.file("fresh.png"), viewer::theme_legacy_dark());
  const std::string dump = read_text(dir.file("fresh.txt"));
  EXPECT_NE(dump.find("text\tShowing 0 of 0 items\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("selectable\tItems\tselected\n"), std::string::npos) << dump;
  // The database was created in the run folder, without a path from the environment. Preparing the
  // SELECT fails if the table or one of its columns is missing, so no row is needed.
  auto db = db::Database::open(dir.file("ti.db").string());
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->prepare("SELECT key, value FROM app_settings"));
}

// The item list in each of the seven themes, every screenshot checked against its theme; the
// last choice is there again after a restart.
TEST(ViewerWindow, SevenThemesAndTheChoiceSurvivesARestart) {
  VT_NEED_DISPLAY();
  TempDir dir;
  seed_items(dir.file("ti.db").string());
  // Taken before any theme is chosen, so this screenshot shows the default.
  std::string script = "wait 2\nscreenshot start.png\ndump-visible start.txt\n";
  for (const viewer::ThemePalette& theme : viewer::all_themes()) {
    script += choose_theme_script(theme.name);
    // Quoted because theme names can hold blanks, as "Vorne Ember" does.
    script += fmt::format("screenshot \"{}.png\"\n", theme.name);
  }
  // A fixed last choice, so the restart check does not depend on the order of all_themes().
  script += choose_theme_script("Vorne Ember") + "quit\n";
  RunResult r = run_viewer(dir, script);
  ASSERT_EQ(r.status, 0) << r.err;

  expect_themed_screenshot(dir.file("start.png"), viewer::theme_legacy_dark());
  const std::string dump = read_text(dir.file("start.txt"));
  for (const char* expected :
       {"text\tShowing 2 of 2 items\n", "link\tAPT report: new loader\n", "cell\t2024-03-01T08:00:00Z\n",
        "link\t勒索软件 advisory\n", "cell\tExample Labs\n"}) {
    EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
  }
  for (const viewer::ThemePalette& theme : viewer::all_themes()) {
    expect_themed_screenshot(dir.file(std::string(theme.name) + ".png"), theme);
  }

  // A second process on the same folder: the theme can only come from what the first run stored.
  RunResult again = run_viewer(dir, "wait 2\nscreenshot again.png\nquit\n");
  ASSERT_EQ(again.status, 0) << again.err;
  expect_themed_screenshot(dir.file("again.png"), viewer::theme_vorne_ember());
}

// An ingest holding the write lock: the viewer opens and shows what was committed.
TEST(ViewerWindow, OpensWhileAnotherProgramWrites) {
  VT_NEED_DISPLAY();
  TempDir dir;
  seed_items(dir.file("ti.db").string());
  auto writer = db::Database::open(dir.file("ti.db").string());
  ASSERT_TRUE(writer);
  // IMMEDIATE takes SQLite's write lock at once and not at the first write.
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE"));
  // Left uncommitted while the viewer runs. The changed title tells the two states apart: a reader
  // must still get the old one.
  ASSERT_TRUE(writer->exec("UPDATE items SET title = 'being rewritten'"));
  RunResult r = run_viewer(dir, "wait 2\ndump-visible locked.txt\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = read_text(dir.file("locked.txt"));
  EXPECT_NE(dump.find("link\tAPT report: new loader\n"), std::string::npos) << dump;
  ASSERT_TRUE(writer->exec("COMMIT"));
}

TEST(ViewerWindow, HookFailureEndsWithStatusThree) {
  VT_NEED_DISPLAY();
  TempDir dir;
  RunResult r = run_viewer(dir, "wait 1\nwait-for never 0.2\nquit\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "test hook: line 2: never did not appear\n");
}

}  // namespace
}  // namespace vt::test
