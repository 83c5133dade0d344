/*
 * Drives viewer start-up against real SQLite files and checks what it hands back or how it fails.
 * viewer_db_path picks the file through an environment lookup passed in as a function.
 * prepare_viewer_app opens the path it is given and returns either an app with its first lists and
 * palette or an error. The tests set up the file first, run start-up on it, then compare the app,
 * the error or what is left on disk.
 */
#include "viewer/core/startup.hpp"

#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace vt::viewer {
namespace {

namespace fs = std::filesystem;

TEST(ViewerStartUp, DatabasePath) {
  const fs::path cwd = fs::current_path();
  struct Case {
    std::optional<std::string> env;
    fs::path expected;
  };
  // Unset and empty both give ti.db in the working directory. Other values are taken as they
  // stand: the relative path is not joined to cwd, and the blanks around the last one are kept.
  const std::vector<Case> cases = {
      {std::nullopt, cwd / "ti.db"},
      {std::string(""), cwd / "ti.db"},
      {std::string("rel/other.db"), "rel/other.db"},
      {std::string(" /abs/with blanks.db "), " /abs/with blanks.db "},
  };
  for (const Case& c : cases) {
    // Answers for one name only, so a lookup of a different variable would fail the last two
    // cases.
    auto env = [&](const char* name) -> std::optional<std::string> {
      return std::string(name) == "VORNE_TI_DB" ? c.env : std::nullopt;
    };
    EXPECT_EQ(viewer_db_path(env), c.expected) << c.env.value_or("(unset)");
  }
}

TEST(ViewerStartUp, FreshFolderGetsTheFullSchema) {
  test::TempDir dir;
  auto app = prepare_viewer_app(dir.file("ti.db"));
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_TRUE(app->items.empty());
  EXPECT_EQ(app->palette.name, "Legacy Dark");
  auto db = db::Database::open(dir.file("ti.db").string());
  ASSERT_TRUE(db);
  for (const char* table : {"items", "iocs", "app_settings", "item_attack_flows", "ioc_enrichment"}) {
    // Preparing fails if the table does not exist, while COUNT(*) yields a row even for an empty
    // one, so no data is needed.
    auto st = db->prepare(fmt::format("SELECT COUNT(*) FROM {}", table));
    EXPECT_TRUE(st && st->step()) << table;
  }
}

TEST(ViewerStartUp, SeededDatabaseLoadsFiftyOfEachAndTheStoredTheme) {
  test::TestDb seeded;
  // Sixty is more than the fifty loaded, which makes the cut visible in both lists.
  for (int i = 0; i < 60; ++i) {
    int64_t id = seeded.add_item(fmt::format("https://src.example/{}", i));
    ASSERT_TRUE(seeded.db().exec(
        fmt::format("INSERT INTO iocs(item_id, type, value) VALUES ({}, 'ip', '1.2.3.{}')", id, i)));
  }
  ASSERT_TRUE(seeded.db().exec("INSERT INTO app_settings(key, value) VALUES ('theme', 'Federal Dark')"));
  auto app = prepare_viewer_app(seeded.path());
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_EQ(app->items.size(), 50u);
  EXPECT_EQ(app->iocs.size(), 50u);
  EXPECT_EQ(app->ioc_limit, 100);
  EXPECT_EQ(app->item_total, 0);  // counted by the first frame
  EXPECT_EQ(app->palette.name, "Federal Dark");
}

TEST(ViewerStartUp, FailuresEndStartUpAndLoseNothing) {
  test::TempDir dir;
  auto missing = prepare_viewer_app(dir.file("no/such/folder/ti.db"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(),
            (std::vector<std::string>{"open " + dir.file("no/such/folder/ti.db").string(),
                                      "unable to open database file"}));
  EXPECT_FALSE(fs::exists(dir.file("no")));

  const std::string text = "these are an analyst's notes, not a database\n";
  const fs::path notes = dir.write("notes.db", text);
  auto not_db = prepare_viewer_app(notes);
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().message(), "file is not a database");
  EXPECT_EQ(test::read_text(notes), text);

  // A first list that cannot be read ends start-up too.
  test::TestDb bad;
  // x'35' is a blob literal, which SQLite keeps as a blob even in a text column: the insert works,
  // and reading it as text fails.
  ASSERT_TRUE(
      bad.db().exec("INSERT INTO items(source, source_url, item_url, published_at) VALUES ('s', 'u', "
                    "'https://a/', x'35')"));
  auto bad_list = prepare_viewer_app(bad.path());
  ASSERT_FALSE(bad_list);
  EXPECT_EQ(bad_list.error().message(), "Invalid column type Blob at index: 5, name: pub");
}

// An ingest holding the write lock does not stop the viewer from starting and reading.
TEST(ViewerStartUp, StartsWhileAWriterHoldsTheDatabase) {
  test::TestDb db;
  db.add_item("https://src.example/committed");
  db::Database writer = db.open();
  // IMMEDIATE takes the write lock at once. The row inserted next stays invisible to other
  // connections until COMMIT, hence one item now and two rows at the end.
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(
      writer.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'https://x/open')"));
  auto app = prepare_viewer_app(db.path());
  ASSERT_TRUE(app) << app.error().message();
  ASSERT_EQ(app->items.size(), 1u);
  EXPECT_EQ(app->items[0].url, "https://src.example/committed");
  ASSERT_TRUE(writer.exec("COMMIT"));
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM items"), 2);
}

}  // namespace
}  // namespace vt::viewer
