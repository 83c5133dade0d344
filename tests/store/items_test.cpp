/*
 * Checks how upsert_item writes rows keyed by item URL and how stored rows are found again, with a
 * TestDb of its own for each test. A first write trims text and fills in a default confidence; a
 * second write for the same URL replaces some columns and leaves others alone. The last test opens
 * further connections on the same database path and runs eight writer threads against one reader.
 */
#include "engine/store/items.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vt {
namespace {

using namespace std::chrono;

// Counts from 2024-05-01 10:20:00, so at(30, 120ms) is 10:20:30.120. Seconds past 59 carry into
// the minutes: at(499) is 10:28:19.
Timestamp at(int sec, milliseconds ms = 0ms) {
  return sys_days{2024y / 5 / 1} + 10h + 20min + seconds(sec) + ms;
}

TEST(ItemsTest, UpsertInsertsThenUpdatesByRule) {
  test::TestDb t;
  auto& db = t.db();
  ASSERT_TRUE(store::upsert_item(db, "Src", "https://site/", "https://site/a", std::string("  Title \n"),
                                 std::string(" Ann "), at(30, 120ms), at(30), "first"));
  auto id = store::item_id_for_url(db, "https://site/a");
  ASSERT_TRUE(id);
  auto row = *store::load_item(db, *id);
  EXPECT_EQ(row.title, "Title");
  EXPECT_EQ(row.author, "Ann");
  EXPECT_EQ(row.published_at, "2024-05-01T10:20:30.120+00:00");
  EXPECT_EQ(row.first_seen_at, "2024-05-01T10:20:30+00:00");
  EXPECT_EQ(row.confidence, "Medium");
  EXPECT_EQ(row.country, std::nullopt);
  EXPECT_EQ(row.ingested_at, std::nullopt);
  EXPECT_EQ(row.summary, std::nullopt);

  // upsert_item takes no argument for these columns, so they are set by hand to see whether the
  // next write leaves them alone.
  ASSERT_TRUE(db.exec("UPDATE items SET confidence='High', summary='s', is_junk=1"));
  // The same item_url makes this an update. The blank title and the absent author both end up as
  // empty text, but the absent published time keeps the stored one. Source, source_url and
  // first_seen_at also stay as first written, although this call passes other values.
  ASSERT_TRUE(store::upsert_item(db, "Other", "https://other/", "https://site/a", std::string(" \t "),
                                 std::nullopt, std::nullopt, at(59), "second"));
  EXPECT_EQ(t.scalar("SELECT count(*) FROM items"), 1);
  row = *store::load_item(db, *id);
  EXPECT_EQ(row.title, "");
  EXPECT_EQ(row.author, "");
  EXPECT_EQ(row.content, "second");
  EXPECT_EQ(row.published_at, "2024-05-01T10:20:30.120+00:00");
  EXPECT_EQ(row.first_seen_at, "2024-05-01T10:20:30+00:00");
  EXPECT_EQ(row.source, "Src");
  EXPECT_EQ(row.source_url, "https://site/");
  EXPECT_EQ(row.confidence, "High");
  EXPECT_EQ(row.summary, "s");
  EXPECT_EQ(row.is_junk, 1);
}

TEST(ItemsTest, BlankStoredConfidenceBecomesMedium) {
  // The strings are pasted into the UPDATE as SQL, so the first stores a real NULL and the second
  // a text of two blanks.
  for (const char* stored : {"NULL", "'  '"}) {
    SCOPED_TRACE(stored);
    test::TestDb t;
    ASSERT_TRUE(store::upsert_item(t.db(), "S", "u", "https://x/1", std::nullopt, std::nullopt, std::nullopt, at(1), "c"));
    ASSERT_TRUE(t.db().exec(std::string("UPDATE items SET confidence=") + stored));
    ASSERT_TRUE(store::upsert_item(t.db(), "S", "u", "https://x/1", std::nullopt, std::nullopt, std::nullopt, at(1), "c"));
    auto row = *store::load_item(t.db(), 1);
    EXPECT_EQ(row.confidence, "Medium");
    EXPECT_EQ(row.published_at, std::nullopt);
  }
}

TEST(ItemsTest, LookupOfUnknownUrl) {
  test::TestDb t;
  // The two lookups report a miss differently: one with an empty optional, the other with an error
  // of kind no_rows.
  EXPECT_EQ(store::find_item_id_by_url(t.db(), "https://nowhere/"), std::nullopt);
  auto r = store::item_id_for_url(t.db(), "https://nowhere/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Query returned no rows");
  EXPECT_EQ(r.error().kind(), ErrorKind::no_rows);
}

// Eight writers with their own connections and one reader: every row lands, no write fails.
TEST(ItemsTest, ConcurrentWritersLoseNothing) {
  test::TestDb t;
  constexpr int k_threads = 8;
  constexpr int k_items = 500;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < k_threads; ++w) {
    // w is copied because the loop changes it while the thread runs. The rest is shared by
    // reference, which holds because the threads are joined before the test returns.
    writers.emplace_back([&, w] {
      auto db = db::Database::open(t.path());
      if (!db || !db::init_db(*db)) {
        ++failures;
        return;
      }
      for (int i = 0; i < k_items; ++i) {
        // Both numbers go into the URL, so no two writes meet on one row and the final count must
        // be 8 * 500 = 4000.
        std::string url = "https://w" + std::to_string(w) + "/" + std::to_string(i);
        auto r = store::upsert_item(*db, "S", "f", url, std::string("t"), std::nullopt, std::nullopt, at(i), "body");
        if (!r) {
          ++failures;
        }
      }
    });
  }
  std::thread reader([&] {
    auto db = db::Database::open(t.path());
    while (!done) {
      auto st = db->prepare("SELECT count(*) FROM items");
      if (!st || !st->step()) {
        ++failures;
      }
    }
  });
  for (auto& w : writers) {
    w.join();
  }
  // The flag is set after the writers are joined, so the reader is active during all the writes,
  // and before reader.join(), which would otherwise wait forever.
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(t.scalar("SELECT count(*) FROM items"), k_threads * k_items);
}

}  // namespace
}  // namespace vt
