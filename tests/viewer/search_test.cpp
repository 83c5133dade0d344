#include "viewer/core/search.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/db_access.hpp"
#include "viewer/core/intents.hpp"
#include "viewer/core/workers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace vt::viewer {
namespace {

using namespace std::chrono_literals;

// The plain statement the search must agree with: lower-cased LIKE over every item joined with
// its IOCs, folded by DISTINCT.
constexpr std::string_view k_reference =
    "SELECT DISTINCT i.id, i.published_at FROM items i LEFT JOIN iocs io ON io.item_id = i.id "
    "WHERE lower(i.item_url) LIKE lower(?1) OR lower(COALESCE(i.content, '')) LIKE lower(?1) "
    "OR lower(COALESCE(io.value, '')) LIKE lower(?1) ORDER BY datetime(i.published_at) DESC LIMIT ?2";

class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
  }
  // An item (`published` is an SQL literal, NULL allowed) with these IOC values; its id.
  int64_t add(const std::string& url, const std::string& content, const std::string& published,
              const std::vector<std::string>& iocs = {}, const std::string& title = "Untitled report") {
    auto st = m_db.db().prepare(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, content) "
        "VALUES ('src', 'https://src.example/', ?1, ?2, " +
        published + ", '2024-01-01T00:00:00Z', ?3)");
    EXPECT_TRUE(st && st->bind(1, url).bind(2, title).bind(3, content).run());
    const int64_t id = m_db.db().last_insert_rowid();
    for (const std::string& v : iocs) {
      auto ins = m_db.db().prepare("INSERT INTO iocs(item_id, type, value) VALUES (?1, 'ip', ?2)");
      EXPECT_TRUE(ins && ins->bind(1, id).bind(2, v).run());
    }
    return id;
  }
  std::vector<int64_t> reference_ids(const std::string& keyword, int64_t limit = 50) {
    auto st = m_db.db().prepare(k_reference);
    EXPECT_TRUE(st);
    st->bind(1, "%" + keyword + "%").bind(2, limit);
    std::vector<int64_t> ids;
    while (*st->step()) {
      ids.push_back(st->get_int64(0));
    }
    return ids;
  }
  std::vector<int64_t> search_ids(const std::string& keyword, int64_t limit = 50) {
    auto rows = search_items(m_app.db, keyword, limit);
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<int64_t> ids;
    for (const UiSearchRow& r : rows.value_or(std::vector<UiSearchRow>{})) {
      ids.push_back(r.id);
    }
    return ids;
  }
  void settle() {
    for (int i = 0; i < 400 && m_app.search_rx; ++i) {
      poll_search(m_app);
      std::this_thread::sleep_for(5ms);
    }
  }
  test::TestDb m_db;
  ViewerApp m_app;
};

// Every keyword finds exactly the items, in the order, that the plain join finds; the hostile
// ones are bound text and change nothing in the database.
TEST_F(SearchTest, FindsWhatThePlainJoinFinds) {
  add("https://labs.example/APT29-report", "The loader beacons to its C2.", "'2024-03-05T00:00:00Z'",
      {"203.0.113.7", "198.51.100.23"});
  add("https://blog.example/o-brien", "Quote from O'Brien; then \"DROP TABLE items\" -- and 100% sure",
      "'2024-03-04T00:00:00Z'");
  add("https://cert.example/zh", "勒索软件 攻击 ÉCOLE and école", "'2024-03-03T00:00:00Z'", {"évil.example"});
  add("https://cert.example/under_score", "a_b and axb, back\\slash [bracket]", "'2024-03-02T00:00:00Z'");
  add("https://quiet.example/nothing", "", "NULL", {}, "loader only in the title");
  add("https://quiet.example/no-content", "", "'2024-03-01T00:00:00Z'", {"10.20.30.40"});
  const std::vector<std::string> keywords = {"loader",
                                             "LOADER",
                                             "  loader\t",
                                             "apt29",
                                             "%",
                                             "%%",
                                             "_",
                                             "a_b",
                                             "o_d",
                                             "x%b",
                                             "O'Brien",
                                             "o'brien",
                                             "'; DROP TABLE items; --",
                                             "\"DROP TABLE items\"",
                                             "100%",
                                             "勒索",
                                             "ÉCOLE",
                                             "école",
                                             "ÉVIL",
                                             "évil",
                                             "203.0.113",
                                             "10.20.30.40",
                                             "title",
                                             "back\\slash",
                                             "[bracket]",
                                             "zz-nowhere"};
  for (const std::string& k : keywords) {
    std::string trimmed = k;
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    EXPECT_EQ(search_ids(k), reference_ids(trimmed)) << "keyword: " << k;
  }
  // What the cases above rely on, spelt out.
  EXPECT_EQ(search_ids("LOADER"), (std::vector<int64_t>{1}));  // capitals find small letters
  EXPECT_EQ(search_ids("ÉCOLE"), (std::vector<int64_t>{3}));   // stored once in capitals...
  EXPECT_EQ(search_ids("évil"), (std::vector<int64_t>{3}));    // ...and an IOC value matches
  EXPECT_EQ(search_ids("ÉVIL"), (std::vector<int64_t>{}));     // no case folding beyond A-Z
  EXPECT_EQ(search_ids("title"), (std::vector<int64_t>{}));    // titles are not searched
  EXPECT_EQ(search_ids("%").size(), 6u);                       // every item
  EXPECT_EQ(search_ids("o_d").size(), 1u);                     // "_" is any one character
  EXPECT_EQ(search_ids("O'Brien"), (std::vector<int64_t>{2}));
  EXPECT_EQ(search_ids("'; DROP TABLE items; --"), (std::vector<int64_t>{}));
  auto count = m_db.db().prepare("SELECT COUNT(*) FROM items");
  ASSERT_TRUE(count && *count->step());
  EXPECT_EQ(count->get_int64(0), 6);
}

TEST_F(SearchTest, OrderLimitAndOneRowPerItem) {
  // 80 matches with distinct dates; the 50 newest come back, newest first.
  for (int i = 0; i < 80; ++i) {
    add("https://many.example/" + std::to_string(i), "needle",
        fmt::format("'2024-01-{:02}T{:02}:00:00Z'", 1 + i / 24, i % 24));
  }
  const int64_t undated = add("https://many.example/undated", "needle", "NULL");
  const int64_t three =
      add("https://many.example/iocs", "", "'2020-01-01T00:00:00Z'", {"needle-1", "needle-2", "needle-3"});
  std::vector<int64_t> ids = search_ids("needle", 50);
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids, reference_ids("needle", 50));
  EXPECT_EQ(ids.front(), 80);
  ids = search_ids("needle", 100);
  ASSERT_EQ(ids.size(), 82u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), three), 1);
  EXPECT_EQ(ids[80], three);
  EXPECT_EQ(ids.back(), undated);  // no date sorts after every dated item
}

TEST_F(SearchTest, ReadsEveryColumnStrictly) {
  ASSERT_TRUE(m_db.db().exec(
      "INSERT INTO items(id, source, source_url, item_url, title, author, ingested_at, published_at, "
      "first_seen_at, is_junk, bookmarked, country, confidence, content, summary) VALUES (7, 'Src', "
      "'https://src.example/feed', 'https://src.example/x', NULL, 'A. Author', '2024-01-02', "
      "'2024-03-01 10:00:00', '2024-01-01', 1, 2, 'NL', 'High', 'body with key', 'sum')"));
  auto rows = search_items(m_app.db, "key", 50);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  const UiSearchRow& r = (*rows)[0];
  EXPECT_EQ(r, (UiSearchRow{7, "Src", "https://src.example/feed", "https://src.example/x", std::nullopt,
                            "A. Author", "2024-01-02", "2024-03-01 10:00:00", "2024-01-01", 1, "NL", "High",
                            "body with key", "sum", true}));

  struct Bad {
    std::string update;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {"is_junk = NULL", "Invalid column type Null at index: 9, name: is_junk"},
      {"content = x'6b6579'", "Invalid column type Blob at index: 12, name: content"},
      {"title = x'41'", "Invalid column type Blob at index: 4, name: title"},
  };
  for (const Bad& b : bad) {
    ASSERT_TRUE(m_db.db().exec("UPDATE items SET " + b.update));
    auto failed = search_items(m_app.db, "key", 50);
    ASSERT_FALSE(failed) << b.update;
    EXPECT_EQ(failed.error().message(), b.message);
    ASSERT_TRUE(m_db.db().exec("UPDATE items SET is_junk = 1, content = 'body with key', title = NULL"));
  }
}

TEST_F(SearchTest, SearchModeStartsEndsAndFails) {
  add("https://a.example/1", "alpha beta", "'2024-03-02T00:00:00Z'");
  add("https://a.example/2", "beta", "'2024-03-01T00:00:00Z'");
  m_app.status = "earlier";
  m_app.search_keyword = "  beta ";
  apply_intent(m_app, intent::RunSearch{});
  EXPECT_TRUE(m_app.search_rx);
  EXPECT_FALSE(m_app.search_active);  // until the worker's result is taken
  settle();
  EXPECT_TRUE(m_app.search_active);
  EXPECT_EQ(m_app.search_results.size(), 2u);
  EXPECT_EQ(m_app.search_keyword, "  beta ");  // the field keeps what was typed
  EXPECT_EQ(m_app.status, "earlier");

  // No hits is still search mode.
  m_app.search_keyword = "gamma";
  apply_intent(m_app, intent::RunSearch{});
  settle();
  EXPECT_TRUE(m_app.search_active);
  EXPECT_TRUE(m_app.search_results.empty());

  // A blank keyword ends it at once, also dropping a search under way.
  m_app.search_keyword = "beta";
  apply_intent(m_app, intent::RunSearch{});
  m_app.search_keyword = " \t ";
  apply_intent(m_app, intent::RunSearch{});
  EXPECT_FALSE(m_app.search_rx);
  EXPECT_FALSE(m_app.search_active);
  EXPECT_TRUE(m_app.search_results.empty());
  EXPECT_EQ(m_app.status, "earlier");

  // A later search replaces an earlier one still under way: only its hits arrive.
  m_app.search_keyword = "beta";
  apply_intent(m_app, intent::RunSearch{});
  m_app.search_keyword = "alpha";
  apply_intent(m_app, intent::RunSearch{});
  settle();
  ASSERT_EQ(m_app.search_results.size(), 1u);
  EXPECT_EQ(m_app.search_results[0].item_url, "https://a.example/1");

  // A failure: status line, results emptied, the ordinary list shows again.
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET is_junk = NULL"));
  m_app.search_keyword = "beta";
  apply_intent(m_app, intent::RunSearch{});
  settle();
  EXPECT_FALSE(m_app.search_active);
  EXPECT_TRUE(m_app.search_results.empty());
  EXPECT_EQ(m_app.status, "Search failed: Invalid column type Null at index: 9, name: is_junk");

  // A database that cannot be opened fails the same way.
  m_app.db_path = std::filesystem::path(m_db.path()).parent_path() / "missing" / "ti.db";
  apply_intent(m_app, intent::RunSearch{});
  settle();
  EXPECT_TRUE(m_app.status->starts_with("Search failed: ")) << *m_app.status;
}

// While a search is shown, a star click and a new row limit re-run it (and the limit does
// not reload the item list); Refresh ends it.
TEST_F(SearchTest, StarsAndLimitsKeepTheSearchCurrent) {
  for (int i = 0; i < 60; ++i) {
    add("https://b.example/" + std::to_string(i), "match", fmt::format("'2024-02-01T00:{:02}:00Z'", i));
  }
  reload_items(m_app);
  m_app.search_keyword = "match";
  apply_intent(m_app, intent::RunSearch{});
  settle();
  ASSERT_EQ(m_app.search_results.size(), 50u);
  const int64_t top = m_app.search_results[0].id;
  EXPECT_FALSE(m_app.search_results[0].bookmarked);

  apply_intent(m_app, intent::ToggleBookmark{top});
  settle();
  EXPECT_TRUE(m_app.search_results[0].bookmarked);
  EXPECT_EQ(m_app.bookmarks.size(), 1u);

  add("https://b.example/new", "unrelated", "'2025-01-01T00:00:00Z'");
  apply_intent(m_app, intent::SetItemLimit{250});
  settle();
  EXPECT_EQ(m_app.item_limit, 250);
  EXPECT_EQ(m_app.search_results.size(), 60u);
  EXPECT_EQ(m_app.items.size(), 50u);  // not reloaded

  apply_intent(m_app, intent::Refresh{});
  EXPECT_FALSE(m_app.search_active);
  EXPECT_TRUE(m_app.search_results.empty());
  EXPECT_EQ(m_app.items.size(), 61u);

  // A limit chosen while the first search is still under way applies to that search.
  m_app.search_keyword = "match";
  apply_intent(m_app, intent::RunSearch{});
  apply_intent(m_app, intent::SetItemLimit{50});
  settle();
  EXPECT_EQ(m_app.search_results.size(), 50u);
  EXPECT_EQ(m_app.items.size(), 61u);
}

}  // namespace
}  // namespace vt::viewer
