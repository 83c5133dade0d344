/*
 * Tests how item, indicator and bookmark lists are read from SQLite into ViewerApp, and how the
 * bookmark flag is written back. Rows are prepared and inspected through m_db, while the functions
 * under test use the handle in m_app. The shared rule is that a failed load leaves the previous
 * list in place and sets a message, and a good item load clears the old one. Dates are brought to
 * UTC on the way in, with a fixed load time standing in for text that cannot be read.
 */
#include "viewer/core/db_access.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/pub_date.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::viewer {
namespace {

// The extra 345 milliseconds show that the fallback is cut to whole seconds too: it must come out
// as 2025-06-01T12:00:00Z.
const Timestamp k_now = std::chrono::sys_days{std::chrono::year{2025} / 6 / 1} + std::chrono::hours{12} +
                        std::chrono::milliseconds{345};

TEST(PubDate, NormalisedToUtcWholeSeconds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The offset is taken off to reach UTC: 10:00 at +02:00 is 08:00, and 10:00 at -05:30 is 15:30.
  // Fractions are cut, not rounded, so .987 does not move to the next second. Trailing blanks are
  // accepted, leading ones are not.
  const std::vector<Case> cases = {
      {"2024-03-01T10:00:00+02:00", "2024-03-01T08:00:00Z"},
      {"2024-03-01T10:00:00.987Z", "2024-03-01T10:00:00Z"},
      {"2024-03-01t10:00:00z", "2024-03-01T10:00:00Z"},
      {"2024-03-01 10:00:00-05:30", "2024-03-01T15:30:00Z"},
      {"2024-03-01T10:00:00UTC", "2024-03-01T10:00:00Z"},
      {"2024-03-01T10:00:00utc", "2024-03-01T10:00:00Z"},
      {"2024-03-01T10:00:00Z \t", "2024-03-01T10:00:00Z"},
      // No zone, RFC 2822, leading blanks and bare dates are not RFC 3339: the load time.
      {"2024-03-01 10:00:00", "2025-06-01T12:00:00Z"},
      {"Fri, 01 Mar 2024 10:00:00 GMT", "2025-06-01T12:00:00Z"},
      {" 2024-03-01T10:00:00Z", "2025-06-01T12:00:00Z"},
      {"2024-03-01", "2025-06-01T12:00:00Z"},
      {"", "2025-06-01T12:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalise_pub_date(c.in, k_now), c.out) << c.in;
  }
}

class ViewerDbTest : public testing::Test {
 protected:
  void SetUp() override {
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
  }
  // An item with these dates (SQL literals, NULL allowed); its id.
  int64_t add(const std::string& url, const std::string& published, const std::string& first_seen,
              const std::string& title = "'t'") {
    // Only the url gets its quotes here. The title and the dates are pasted in as they come, so a
    // caller must put single quotes around text.
    std::string sql = fmt::format(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, confidence) "
        "VALUES ('src', 'https://src.example/', '{}', {}, {}, {}, 'High')",
        url, title, published, first_seen);
    // An ASSERT would not compile here, as it returns without a value; a failed insert is recorded
    // and the test goes on.
    EXPECT_TRUE(m_db.db().exec(sql)) << sql;
    return m_db.db().last_insert_rowid();
  }
  std::vector<std::string> urls(const std::vector<UiItemRow>& rows) {
    std::vector<std::string> out;
    for (const UiItemRow& r : rows) {
      out.push_back(r.url);
    }
    return out;
  }
  // Declared before m_app and so destroyed after it: the viewer's handle is gone before the test
  // database is.
  test::TestDb m_db;
  ViewerApp m_app;
};

TEST_F(ViewerDbTest, ItemListOrderAndColumns) {
  // The publication date decides even though first_seen_at is later here. The third row has no
  // publication date and is placed by first_seen_at instead.
  add("https://a/old", "'2024-01-01T00:00:00Z'", "'2024-06-01T00:00:00Z'");
  add("https://a/new", "'2024-03-01T10:00:00+02:00'", "NULL");
  add("https://a/first-seen", "NULL", "'2024-02-01T00:00:00Z'");
  add("https://a/rfc2822", "'Fri, 01 Mar 2024 10:00:00 GMT'", "NULL");
  add("https://a/untitled", "'2023-01-01T00:00:00Z'", "NULL", "NULL");
  // The load time comes in as a function, so the test can pin the value used for unreadable dates.
  auto rows = load_item_list(m_app.db, 50, [] { return k_now; });
  ASSERT_TRUE(rows) << rows.error().message();
  // Newest first by datetime(pub); text SQLite cannot read as a date sorts last.
  EXPECT_EQ(urls(*rows), (std::vector<std::string>{"https://a/new", "https://a/first-seen", "https://a/old",
                                                   "https://a/untitled", "https://a/rfc2822"}));
  EXPECT_EQ((*rows)[0].pub, "2024-03-01T08:00:00Z");
  EXPECT_EQ((*rows)[1].pub, "2024-02-01T00:00:00Z");
  // A NULL title is read as empty text and does not fail the load.
  EXPECT_EQ((*rows)[3].title, "");
  // This row shows the latest date of all and still comes last: the order is settled on the stored
  // text, before the load time is put in its place.
  EXPECT_EQ((*rows)[4].pub, "2025-06-01T12:00:00Z");
  EXPECT_EQ((*rows)[0].confidence, std::optional<std::string>("High"));
  EXPECT_EQ((*rows)[0].source, "src");
  EXPECT_FALSE((*rows)[0].bookmarked);

  auto limited = load_item_list(m_app.db, 2, [] { return k_now; });
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 2u);
}

TEST_F(ViewerDbTest, WrongColumnTypesFailTheWholeLoadAndKeepTheList) {
  add("https://a/good", "'2024-01-01T00:00:00Z'", "NULL");
  // A good load first, so that there is a list to lose in the cases below.
  reload_items(m_app);
  ASSERT_EQ(m_app.items.size(), 1u);
  ASSERT_FALSE(m_app.status);

  struct Case {
    std::string name;
    std::string sql;
    std::string message;
  };
  // The message gives the zero-based position and the name in the query result, not in the table.
  // A bad published_at is therefore reported as pub at index 5.
  const std::vector<Case> cases = {
      // Text columns turn numbers into text on the way in; a blob stays what it is.
      {"published_at as bytes",
       "INSERT INTO items(source, source_url, item_url, published_at) VALUES ('s', 'u', 'https://a/n', "
       "x'3230')",
       "Invalid column type Blob at index: 5, name: pub"},
      {"title as bytes",
       "INSERT INTO items(source, source_url, item_url, title, first_seen_at) "
       "VALUES ('s', 'u', 'https://a/t', x'07', '2024-01-01T00:00:00Z')",
       "Invalid column type Blob at index: 1, name: title"},
      {"bookmarked as text",
       "INSERT INTO items(source, source_url, item_url, first_seen_at, bookmarked) "
       "VALUES ('s', 'u', 'https://a/b', '2024-01-01T00:00:00Z', 'yes')",
       "Invalid column type Text at index: 6, name: bookmarked"},
      {"confidence as bytes",
       "INSERT INTO items(source, source_url, item_url, first_seen_at, confidence) "
       "VALUES ('s', 'u', 'https://a/c', '2024-01-01T00:00:00Z', x'48')",
       "Invalid column type Blob at index: 3, name: confidence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_db.db().exec(c.sql));
    reload_items(m_app);
    EXPECT_EQ(m_app.status, std::optional<std::string>(c.message));
    ASSERT_EQ(m_app.items.size(), 1u);
    // The good row is the one from before, not a partly read new list.
    EXPECT_EQ(m_app.items[0].url, "https://a/good");
    // The count succeeded before the list failed.
    EXPECT_EQ(m_app.item_total, m_db.scalar("SELECT COUNT(*) FROM items"));
    // Without this the bad row would also fail the next case, and the reload after the loop could
    // not succeed.
    ASSERT_TRUE(m_db.db().exec("DELETE FROM items WHERE item_url != 'https://a/good'"));
  }
  reload_items(m_app);
  EXPECT_FALSE(m_app.status);
}

TEST_F(ViewerDbTest, IocListLeavesOutUrlsAndJoinsEnrichment) {
  int64_t a = add("https://a/1", "'2024-01-01T00:00:00Z'", "NULL");
  int64_t b = add("https://a/2", "'2024-01-02T00:00:00Z'", "NULL");
  // Six indicators go in, three of them urls in different letter case. The same address belongs to
  // both items, but only one enrichment row exists for it.
  ASSERT_TRUE(m_db.db().exec(fmt::format(
      "INSERT INTO iocs(item_id, type, value) VALUES ({0}, 'ip', '8.8.8.8'), ({0}, 'url', 'https://x/'), "
      "({0}, 'URL', 'https://y/'), ({1}, 'Url', 'https://z/'), ({1}, 'ip', '8.8.8.8'), ({1}, 'md5', "
      "'d41d8cd98f00b204e9800998ecf8427e');"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) "
      "VALUES ('8.8.8.8', 'ip', 3, '2020-01-01', '2024-05-05T00:00:00Z')",
      a, b)));
  auto rows = load_ioc_list(m_app.db, 100);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  // The latest indicator comes first. One without enrichment stays in the list with those three
  // fields empty.
  EXPECT_EQ((*rows)[0], (UiIocRow{b, "d41d8cd98f00b204e9800998ecf8427e", "md5", {}, {}, {}}));
  EXPECT_EQ((*rows)[1], (UiIocRow{b, "8.8.8.8", "ip", 3, "2020-01-01", "2024-05-05T00:00:00Z"}));
  // The address found in both items keeps one row per item; they are not merged.
  EXPECT_EQ((*rows)[2].item_id, a);

  // SQLite cannot turn this text into a number, so it is stored as text and the next load meets
  // the wrong type.
  ASSERT_TRUE(m_db.db().exec("UPDATE ioc_enrichment SET vt_hits = 'many'"));
  m_app.iocs = *rows;
  reload_iocs(m_app);
  // Indicator errors go to ioc_message, and the general status stays untouched.
  EXPECT_EQ(m_app.ioc_message,
            std::optional<std::string>("Invalid column type Text at index: 3, name: vt_hits"));
  EXPECT_EQ(m_app.iocs.size(), 3u);
  EXPECT_FALSE(m_app.status);
}

TEST_F(ViewerDbTest, BookmarkToggle) {
  int64_t id = add("https://a/1", "'2024-01-01T00:00:00Z'", "NULL");
  // No list has been loaded yet, so the single item and the single bookmark below show that the
  // toggle itself reloads both.
  toggle_bookmark(m_app, id);
  EXPECT_FALSE(m_app.status);
  ASSERT_EQ(m_app.items.size(), 1u);
  EXPECT_TRUE(m_app.items[0].bookmarked);
  ASSERT_EQ(m_app.bookmarks.size(), 1u);
  EXPECT_EQ(m_db.scalar("SELECT bookmarked FROM items"), 1);

  toggle_bookmark(m_app, id);
  EXPECT_EQ(m_db.scalar("SELECT bookmarked FROM items"), 0);
  EXPECT_FALSE(m_app.items[0].bookmarked);
  EXPECT_TRUE(m_app.bookmarks.empty());

  // Any stored value but 1 becomes 1.
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET bookmarked = 2"));
  // The toggle compares with 1 and does not test for zero, so a 2 is not cleared but set to 1.
  toggle_bookmark(m_app, id);
  EXPECT_EQ(m_db.scalar("SELECT bookmarked FROM items"), 1);

  // A row deleted meanwhile: a message and no reload.
  ASSERT_TRUE(m_db.db().exec("DELETE FROM items"));
  toggle_bookmark(m_app, id);
  EXPECT_EQ(m_app.status, std::optional<std::string>("Bookmark update affected no item."));
  // The deleted item is still in the list, because an update that changes no row skips the reload.
  EXPECT_EQ(m_app.items.size(), 1u);
}

TEST_F(ViewerDbTest, BookmarkUpdateFailureIsReported) {
  int64_t id = add("https://a/1", "'2024-01-01T00:00:00Z'", "NULL");
  // This setting applies to one connection, so only the viewer's writes are refused.
  ASSERT_TRUE(m_app.db.exec("PRAGMA query_only = ON"));
  toggle_bookmark(m_app, id);
  ASSERT_TRUE(m_app.status);
  // A failed update has its own text, apart from the one for an update that found no row.
  EXPECT_EQ(*m_app.status, "Bookmark update failed: attempt to write a readonly database");
  EXPECT_EQ(m_db.scalar("SELECT bookmarked FROM items"), 0);
}

TEST_F(ViewerDbTest, BookmarkListIsBoundByTheItemLimit) {
  // The dates are one minute apart, padded to two digits so that SQLite can read them.
  for (int i = 0; i < 60; ++i) {
    add(fmt::format("https://a/{}", i), fmt::format("'2024-01-01T00:{:02}:00Z'", i), "NULL");
  }
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET bookmarked = 1"));
  load_bookmarks(m_app);
  ASSERT_EQ(m_app.bookmarks.size(), 50u);
  // Of the minutes 0 to 59 the newest 50 remain, which are 59 down to 10.
  EXPECT_EQ(m_app.bookmarks.front().url, "https://a/59");
  EXPECT_EQ(m_app.bookmarks.back().url, "https://a/10");

  // The newest row is changed because it is certain to be within the limit; one beyond it need not
  // be read at all.
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET title = x'35' WHERE item_url = 'https://a/59'"));
  load_bookmarks(m_app);
  EXPECT_EQ(m_app.status, std::optional<std::string>(
                              "Bookmark refresh failed: Invalid column type Blob at index: 1, name: title"));
  EXPECT_EQ(m_app.bookmarks.size(), 50u);
}

TEST_F(ViewerDbTest, EmptyDatabase) {
  // A message left from before must go, as an empty result is a successful load.
  m_app.status = "old";
  reload_items(m_app);
  EXPECT_TRUE(m_app.items.empty());
  EXPECT_EQ(m_app.item_total, 0);
  EXPECT_FALSE(m_app.status);
}

}  // namespace
}  // namespace vt::viewer
