/*
 * Checks the theme list, the saved theme setting and how intents change the viewer's state.
 * theme_by_name and load_saved_theme fall back to "Legacy Dark" when they have no match, so
 * callers get a usable palette in these cases. apply_intent changes the ViewerApp first-hand, and
 * for a theme it also writes to app.db; the tests read the stored value back through a different
 * Database object to tell the two effects apart.
 */
#include "viewer/core/themes.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/intents.hpp"

#include <gtest/gtest.h>

namespace vt::viewer {
namespace {

TEST(Themes, SevenInMenuOrderWithLegacyDarkForUnknownNames) {
  std::vector<std::string_view> names;
  for (const ThemePalette& t : all_themes()) {
    names.push_back(t.name);
  }
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"Vorne Dark", "Vorne Ember", "Vorne Midnight", "Terminal Green",
                                           "High Contrast", "Legacy Dark", "Federal Dark"}));
  EXPECT_EQ(theme_by_name("Federal Dark").window_bg, (Rgb{18, 26, 46}));
  EXPECT_EQ(theme_by_name("Vorne Ember").accent, (Rgb{255, 110, 45}));
  EXPECT_EQ(theme_by_name("nope").name, "Legacy Dark");
}

TEST(Themes, StoredNameMustMatchExactly) {
  struct Case {
    std::string stored_sql;  // value literal, or empty for no row
    std::string_view expected;
  };
  // Matching is by the whole name: another case, a blank on either side, a mere beginning or a
  // number all fall back to the default.
  const std::vector<Case> cases = {
      {"", "Legacy Dark"},
      {"'Vorne Midnight'", "Vorne Midnight"},
      {"'vorne dark'", "Legacy Dark"},
      {"'Vorne Dark '", "Legacy Dark"},
      {"' Vorne Dark'", "Legacy Dark"},
      {"'Vorne'", "Legacy Dark"},
      {"42", "Legacy Dark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_sql);
    // A new database for each case, so no theme row is left over from the one before.
    test::TestDb db;
    if (!c.stored_sql.empty()) {
      ASSERT_TRUE(
          db.db().exec("INSERT INTO app_settings(key, value) VALUES ('theme', " + c.stored_sql + ")"));
    }
    EXPECT_EQ(load_saved_theme(db.db()).name, c.expected);
  }
  // A database without the table at all.
  test::TempDir dir;
  auto bare = db::Database::open(dir.file("bare.db").string());
  ASSERT_TRUE(bare);
  // The missing table makes the read fail, and that too ends in the default rather than an error.
  EXPECT_EQ(load_saved_theme(*bare).name, "Legacy Dark");
}

TEST(Themes, ChoosingAThemeStoresItAndAFailedWriteKeepsItForTheRun) {
  test::TestDb db;
  ViewerApp app;
  app.db = db.open();
  apply_intent(app, intent::ChooseTheme{"Vorne Midnight"});
  EXPECT_EQ(app.palette.name, "Vorne Midnight");
  EXPECT_EQ(load_saved_theme(db.db()).name, "Vorne Midnight");
  apply_intent(app, intent::ChooseTheme{"Vorne Midnight"});
  // Choosing again replaces the row under the same key instead of adding a second.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM app_settings"), 1);

  // query_only makes writes fail on this connection alone. The palette still changes for the run,
  // while the file keeps "Vorne Midnight".
  ASSERT_TRUE(app.db.exec("PRAGMA query_only = ON"));
  apply_intent(app, intent::ChooseTheme{"Terminal Green"});
  EXPECT_EQ(app.palette.name, "Terminal Green");
  EXPECT_EQ(load_saved_theme(db.db()).name, "Vorne Midnight");
}

TEST(Intents, TabsAboutAndClipboard) {
  ViewerApp app;
  app.show_bookmarks = true;
  // Intents apply in list order. Switching the view also leaves the bookmarks, which would
  // otherwise stay set from above.
  apply_intents(app, {intent::SetView{ViewMode::IOCs}, intent::ShowAbout{}});
  EXPECT_EQ(app.view, ViewMode::IOCs);
  EXPECT_FALSE(app.show_bookmarks);
  EXPECT_TRUE(app.show_about);
  apply_intent(app, intent::CloseAbout{});
  EXPECT_FALSE(app.show_about);
  // Two copies in one frame: only the last reaches the clipboard.
  apply_intents(app, {intent::CopyText{"first"}, intent::CopyText{"second"}});
  EXPECT_EQ(app.clipboard_out, std::optional<std::string>("second"));
}

}  // namespace
}  // namespace vt::viewer
