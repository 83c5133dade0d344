/*
 * Checks the commands that tag an item, list an item's tags and find items by tag. Finding and
 * listing print their results, so the fixture captures standard output and the tests compare the
 * text, header line included. No clock is passed to the commands, so items are dated relative to
 * the database's own time, and the stored time is read back to build the expected lines.
 */
#include "engine/tagging/tag_commands.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vt::tagging {
namespace {

class TagCommandsTest : public test::OneItemTest {
 protected:
  // Stores an item whose time is `age` before the database's now ("-13 days"), or none.
  int64_t add_dated(const std::string& url, const std::optional<std::string>& title,
                    const std::optional<std::string>& published_age,
                    const std::optional<std::string>& seen_age, std::optional<int> junk = 0) {
    // strftime gives NULL when a modifier is NULL, so an age left out stores no time at all.
    auto st = m_db.db().prepare(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, is_junk) "
        "VALUES ('Src', 'https://src.example/feed', ?1, ?2, strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', ?3), "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', ?4), ?5)");
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->bind(1, url).bind(2, title).bind(3, published_age).bind(4, seen_age).bind(5, junk).run());
    return m_db.db().last_insert_rowid();
  }
  // The test does not know the exact second of the insert, so it takes the printed time from the
  // row itself.
  std::string published(int64_t id) {
    auto st = m_db.db().prepare("SELECT IFNULL(published_at, '') FROM items WHERE id=?1");
    st->bind(1, id);
    EXPECT_TRUE(st->step().value_or(false));
    return st->get_text(0);
  }
  void tag(const std::string& url, const std::string& name, const std::string& kind = "custom") {
    auto r = add_item_tag(m_db.db(), url, name, kind);
    ASSERT_TRUE(r) << r.error().message();
  }
  // The capture ends before the result is checked, so a failing command does not leave standard
  // output captured for the tests that follow.
  std::string find(const std::string& name, int64_t days, bool include_junk = false) {
    testing::internal::CaptureStdout();
    auto r = find_items_by_tag(m_db.db(), name, days, include_junk);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r) << r.error().message();
    return out;
  }
  std::string list(const std::string& url) {
    testing::internal::CaptureStdout();
    auto r = list_item_tags(m_db.db(), url);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r) << r.error().message();
    return out;
  }
  // The address of the item that OneItemTest stores; the two must stay the same, or tagging it
  // fails with no_rows.
  const std::string k_url = "https://src.example/a";
};

TEST_F(TagCommandsTest, AddLinksOnceAndKeepsTheFirstKind) {
  tag(k_url, "APT29", "actor");
  tag(k_url, "APT29", "custom");
  tag(k_url, "apt29");
  // Three calls leave two links: the second finds the APT29 tag and ignores "custom", while
  // "apt29" is a tag of its own because case counts.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_tags"), 2);
  EXPECT_EQ(list(k_url), "Tags for " + k_url + "\n - APT29 (actor)\n - apt29 (custom)\n");
}

TEST_F(TagCommandsTest, AnItemThatIsNotStoredIsAnError) {
  auto r = add_item_tag(m_db.db(), k_url + "/other", "APT29", "custom");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::no_rows);
  EXPECT_EQ(r.error().message(), "Query returned no rows");
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags"), 0);
  // Listing is milder than adding: an address that is not stored prints the header alone, just
  // like an item without tags.
  EXPECT_EQ(list(k_url + "/other"), "Tags for " + k_url + "/other\n");
  EXPECT_EQ(list(k_url), "Tags for " + k_url + "\n");
}

// Names are bound, never written into the statement: quotes, wildcards, separators and
// non-Latin text are stored and found exactly, and a wildcard matches only itself.
TEST_F(TagCommandsTest, NamesAreComparedExactly) {
  const int64_t item = add_dated("https://src.example/n", "News", "-1 days", std::nullopt);
  const std::vector<std::string> names = {"O'Brien \"x\"",
                                          "100%",
                                          "a_b",
                                          "x'; DROP TABLE tags; --",
                                          "\xD0\x9B\xD0\xB0\xD0\xB7\xD0\xB0\xD1\x80\xD1\x83\xD1\x81",
                                          "\xE6\x9A\x97\xE5\x8F\xB7"};
  for (const std::string& name : names) {
    tag("https://src.example/n", name);
  }
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags"), static_cast<int64_t>(names.size()));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find(name, 14),
              fmt::format("[+] Items tagged '{}':\n - [Src] News  ({})\n   https://src.example/n\n", name,
                          published(item)));
  }
  // Looser matching would let these through: "a%b" and "100%%" as LIKE patterns, "100" and "aXb"
  // if the stored name were the pattern, "A_B" if case were ignored.
  for (const char* near : {"100", "a%b", "aXb", "A_B", "100%%"}) {
    EXPECT_EQ(find(near, 14), fmt::format("[+] Items tagged '{}':\n", near));
  }
}

TEST_F(TagCommandsTest, FindListsTheWindowNewestFirst) {
  const int64_t recent = add_dated("https://src.example/1", "Recent", "-13 days", std::nullopt);
  add_dated("https://src.example/2", std::nullopt, std::nullopt, "-1 hours");
  add_dated("https://src.example/3", "Old", "-15 days", "-1 hours");  // the publication time decides
  add_dated("https://src.example/4", "Undated", std::nullopt, std::nullopt);
  const int64_t junk = add_dated("https://src.example/5", "Junk", "-2 days", std::nullopt, 1);
  const int64_t unmarked =
      add_dated("https://src.example/6", "Unmarked", "-3 days", std::nullopt, std::nullopt);
  for (int i = 1; i <= 6; ++i) {
    tag(fmt::format("https://src.example/{}", i), "Emotet", "malware");
  }
  const std::string head = "[+] Items tagged 'Emotet':\n";
  // Title and date are empty here: the first-seen time puts the item in the window and first in
  // order, but only the publication time is printed.
  const std::string newest_lines = " - [Src]   ()\n   https://src.example/2\n";
  const std::string recent_lines =
      fmt::format(" - [Src] Recent  ({})\n   https://src.example/1\n", published(recent));
  const std::string junk_lines =
      fmt::format(" - [Src] Junk  ({})\n   https://src.example/5\n", published(junk));
  const std::string unmarked_lines =
      fmt::format(" - [Src] Unmarked  ({})\n   https://src.example/6\n", published(unmarked));
  // A junk mark of NULL is left out too, unless junk is asked for.
  EXPECT_EQ(find("Emotet", 14), head + newest_lines + recent_lines);
  // By age the order is 1 hour, 2 days, 3 days, 13 days. Item 3 is too old by its publication time
  // and item 4 has no time to compare, so neither shows even with junk included.
  EXPECT_EQ(find("Emotet", 14, true), head + newest_lines + junk_lines + unmarked_lines + recent_lines);
  EXPECT_EQ(find("Emotet", 12), head + newest_lines);
  // A window of 0 days starts now, so even the hour-old item is outside.
  EXPECT_EQ(find("Emotet", 0), head);
  EXPECT_EQ(find("Nobody", 14), "[+] Items tagged 'Nobody':\n");
}

TEST_F(TagCommandsTest, HugeDayCountsStillRun) {
  const int64_t old = add_dated("https://src.example/1", "Ancient", "-200000 days", std::nullopt);
  tag("https://src.example/1", "Ryuk");
  const std::string found = fmt::format(
      "[+] Items tagged 'Ryuk':\n - [Src] Ancient  ({})\n   https://src.example/1\n", published(old));
  // A day count too large for date arithmetic takes in the old item instead of failing, unlike
  // backfill_cutoff. The next two calls, one day either side of 200,000, show that long windows
  // still cut exactly.
  EXPECT_EQ(find("Ryuk", std::numeric_limits<int64_t>::max()), found);
  EXPECT_EQ(find("Ryuk", 200'001), found);
  EXPECT_EQ(find("Ryuk", 199'999), "[+] Items tagged 'Ryuk':\n");
  // A negative window starts in the future, so past items fall outside, down to the smallest
  // value.
  EXPECT_EQ(find("Ryuk", std::numeric_limits<int64_t>::min()), "[+] Items tagged 'Ryuk':\n");
  EXPECT_EQ(find("Ryuk", -1), "[+] Items tagged 'Ryuk':\n");
}

TEST_F(TagCommandsTest, AtMostTheNewest200) {
  // Item i is i minutes old, so T1 is the newest and all 205 lie well inside 14 days; only the
  // limit can drop any.
  ASSERT_TRUE(
      m_db.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
                     "INSERT INTO items(source, source_url, item_url, title, published_at) "
                     "SELECT 'Src', 'f', 'https://bulk.example/' || i, 'T' || i, "
                     "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-' || i || ' minutes') FROM n;"
                     "INSERT INTO tags(name, kind) VALUES ('Bulk', 'custom');"
                     "INSERT INTO item_tags SELECT id, (SELECT id FROM tags WHERE name='Bulk') FROM items "
                     "WHERE item_url LIKE 'https://bulk.example/%';"));
  const std::string out = find("Bulk", 14);
  // One header line and two lines for each item: 1 + 2 * 200 = 401.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 2 * 200);
  // The bracket and the blanks pin the whole title, so T1 is not found inside T10 or T100.
  EXPECT_NE(out.find("] T1  ("), std::string::npos);
  EXPECT_NE(out.find("] T200  ("), std::string::npos);
  EXPECT_EQ(out.find("] T201  ("), std::string::npos);
}

}  // namespace
}  // namespace vt::tagging
