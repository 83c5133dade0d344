/*
 * Checks the pass that adds missing CVE and malware rows for stored items, and the cut-off text
 * that limits it to recent ones. The database tests fill items with fixed times, run the pass
 * against a clock set to k_now, and compare the tables as sets of pairs. The last test calls the
 * cut-off function directly, without a database.
 */
#include "engine/tagging/backfill.hpp"
#include "shared/schema.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <date/date.h>

#include <limits>

namespace vt::tagging {
namespace {

using namespace std::chrono_literals;
using Pairs = std::set<std::pair<int64_t, std::string>>;

// 2025-03-10 12:00:00 UTC; an 8-day window starts at 2025-03-02 12:00:00.
const Timestamp k_now = date::sys_days(date::year(2025) / 3 / 10) + 12h;

class BackfillTest : public testing::Test {
 protected:
  // TestDb::add_item stamps the real time, which drifts away from k_now, so times are passed in
  // here. An absent optional is stored as NULL, a case of its own for the window and junk rules.
  int64_t add(const std::string& url, const std::optional<std::string>& published,
              const std::optional<std::string>& first_seen, std::optional<int> junk,
              const std::string& content) {
    auto st = m_db.db().prepare(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, is_junk, "
        "content) "
        "VALUES ('src', 'https://src.example/feed', ?1, 'title', ?2, ?3, ?4, ?5)");
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->bind(1, url).bind(2, published).bind(3, first_seen).bind(4, junk).bind(5, content).run());
    return m_db.db().last_insert_rowid();
  }
  // SQL cannot bind identifiers, so the table and column names go into the statement as text; pass
  // only fixed names.
  Pairs rows(const std::string& table, const std::string& column) {
    Pairs out;
    auto st = m_db.db().prepare(fmt::format("SELECT item_id, {} FROM {}", column, table));
    EXPECT_TRUE(st);
    while (true) {
      auto row = st->step();
      if (!row || !*row) {
        break;
      }
      out.emplace(st->get_int64(0), st->get_text(1));
    }
    return out;
  }
  Result<size_t> backfill(std::optional<int64_t> days) {
    return backfill_cves_and_malware(m_db.db(), days, m_clock);
  }

  test::TestDb m_db;
  test::TestClock m_clock{k_now};
};

TEST_F(BackfillTest, NothingToScanWritesNothing) {
  EXPECT_EQ(backfill(8).value_or(99), 0u);
  add("https://a.example/junk", "2025-03-09T00:00:00+00:00", std::nullopt, 1, "CVE-2024-1111 Emotet");
  // Even with no window the junk item is skipped, though its text names a CVE and a family.
  EXPECT_EQ(backfill(std::nullopt).value_or(99), 0u);
  EXPECT_TRUE(rows("item_cves", "cve").empty());
}

TEST_F(BackfillTest, AddsTheMissingRowsOnceWithinTheWindow) {
  // Not junk (NULL), inside the window; a repeated CVE counts once, list names keep the list's form.
  const int64_t a = add("https://a.example/1", "2025-03-08T09:30:00+00:00", std::nullopt, std::nullopt,
                        "CVE-2024-1111, again CVE-2024-1111; xworm and New-BotLoader; QUASAR");
  // Publication time decides even when the first-seen time is recent.
  add("https://a.example/2", "2025-02-20T00:00:00+00:00", "2025-03-09T00:00:00+00:00", 0, "Emotet");
  // Without a publication time the first-seen time decides, in either stored form.
  const int64_t c = add("https://a.example/3", std::nullopt, "2025-03-07 08:00:00", 0, "Mirai");
  // Times compare as times: 11:00 on the cut-off's day is before the 12:00 cut-off.
  add("https://a.example/4", "2025-03-02T11:00:00+00:00", std::nullopt, 0, "Ryuk");
  // A time exactly at the cut-off is still inside, so the lower limit is inclusive.
  const int64_t e = add("https://a.example/5", "2025-03-02T12:00:00+00:00", std::nullopt, 0, "Conti");
  // An unreadable publication time never falls in a window.
  add("https://a.example/6", "yesterday", "2025-03-09T00:00:00+00:00", 0, "Hive");
  // The relink's form of a name is another row.
  ASSERT_TRUE(m_db.db().exec(fmt::format("INSERT INTO item_malware VALUES ({}, 'XWorm')", a)));

  auto first = backfill(8);
  ASSERT_TRUE(first) << first.error().message();
  // Only rows really added count: one CVE, then Xworm, New-BotLoader and Quasar for the first
  // item, then Mirai and Conti, 1 + 3 + 1 + 1 = 6. The XWorm row was there before.
  EXPECT_EQ(*first, 6u);
  EXPECT_EQ(rows("item_cves", "cve"), (Pairs{{a, "CVE-2024-1111"}}));
  EXPECT_EQ(
      rows("item_malware", "family"),
      (Pairs{{a, "XWorm"}, {a, "Xworm"}, {a, "New-BotLoader"}, {a, "Quasar"}, {c, "Mirai"}, {e, "Conti"}}));
  EXPECT_EQ(backfill(8).value_or(99), 0u);

  // Without a window every item that is not junk is scanned.
  EXPECT_EQ(backfill(std::nullopt).value_or(99), 3u);
}

TEST_F(BackfillTest, AnErrorLeavesNothingOfTheRun) {
  add("https://a.example/1", "2025-03-08T00:00:00+00:00", std::nullopt, 0, "CVE-2024-1111 Emotet");
  // RAISE(ABORT) undoes only the failing statement and leaves an open transaction running, so the
  // run has to roll back by itself to drop the CVE row and free the connection.
  ASSERT_TRUE(
      m_db.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON item_malware "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  auto r = backfill(8);
  ASSERT_FALSE(r);
  EXPECT_TRUE(rows("item_cves", "cve").empty());
  EXPECT_FALSE(m_db.db().in_transaction());
}

TEST_F(BackfillTest, ARowThatIsNotTextStopsBeforeWriting) {
  add("https://a.example/1", "2025-03-08T00:00:00+00:00", std::nullopt, 0, "CVE-2024-1111");
  // SQLite keeps a blob as a blob even in a column declared as text, so this title is not text.
  // Its time lies inside the window, so the window does not hide it.
  ASSERT_TRUE(
      m_db.db().exec("INSERT INTO items(source, source_url, item_url, title, first_seen_at) "
                     "VALUES ('s', 'u', 'https://a.example/blob', X'00FF', '2025-03-08 00:00:00')"));
  EXPECT_FALSE(backfill(8));
  EXPECT_TRUE(rows("item_cves", "cve").empty());
}

TEST(BackfillCutoff, DaysBeforeNowAndOutOfRangeWindows) {
  EXPECT_EQ(backfill_cutoff(k_now, 8).value_or(""), "2025-03-02 12:00:00");
  EXPECT_EQ(backfill_cutoff(k_now + 500ms, 0).value_or(""), "2025-03-10 12:00:00");
  EXPECT_EQ(backfill_cutoff(k_now, -1).value_or(""), "2025-03-11 12:00:00");
  EXPECT_EQ(backfill_cutoff(k_now, 100'000).value_or(""), "1751-05-26 12:00:00");
  // 800,000 days is about 2190 years back, before year 0000, and 3,000,000 is about 8200 years
  // ahead, past 9999. The two int64_t extremes must be refused as well, not overflow in the date
  // arithmetic.
  for (int64_t days : {int64_t{800'000}, int64_t{-3'000'000}, std::numeric_limits<int64_t>::max(),
                       std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(days);
    auto r = backfill_cutoff(k_now, days);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              fmt::format("a window of {} days reaches outside the years 0000 to 9999", days));
  }
}

}  // namespace
}  // namespace vt::tagging
