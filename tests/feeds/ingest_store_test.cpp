/*
 * Checks how a feed entry becomes a database row: which address it is stored under, which source
 * record fills its fields, and what a second visit may change. Entries are built in memory with
 * entry_with() and link(), handed to store_feed_item() with a fixed ingest time, and the result is
 * read back through the item store or plain SQL. No network is involved. Tests that go through
 * several cases with stored rows open a new database for each case, so that a case starts with an
 * insert and not with a row left by the one before.
 */
#include "engine/feeds/feed_item_store.hpp"
#include "engine/store/items.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vt::feeds {
namespace {

using namespace std::chrono_literals;

// A missing rel and an empty one are different values, so the default is nullopt rather than "".
net::FeedLink link(std::string href, std::optional<std::string> rel = std::nullopt) {
  net::FeedLink l;
  l.href = std::move(href);
  l.rel = std::move(rel);
  return l;
}

// Leaves title, authors, dates and texts unset; a test adds the ones it is about.
net::FeedEntry entry_with(std::vector<net::FeedLink> links, std::string id = "") {
  net::FeedEntry e;
  e.links = std::move(links);
  e.id = std::move(id);
  return e;
}

const Timestamp k_ingest = Timestamp(std::chrono::seconds(1'767'225'600));  // 2026-01-01T00:00:00Z

// Returns the first column of the first row, so the query should yield a single value. An empty
// result is reported together with the SQL.
std::string text_of(test::TestDb& tdb, const std::string& sql) {
  auto st = tdb.db().prepare(sql);
  EXPECT_TRUE(st);
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return st->get_text(0);
}

TEST(IngestEntryLink, ChoosesTheArticleAddress) {
  struct Case {
    const char* name;
    net::FeedEntry entry;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"alternate wins over an earlier link",
       entry_with({link("https://a/related", "related"), link("https://a/post", "alternate")}),
       "https://a/post"},
      {"empty alternate falls back to the first link, not a later alternate",
       entry_with({link("https://a/first", "enclosure"), link("", "alternate"),
                   link("https://a/later", "alternate")}),
       "https://a/first"},
      {"rel is case-sensitive", entry_with({link("https://a/first"), link("https://a/alt", "Alternate")}),
       "https://a/first"},
      {"first link without rel", entry_with({link("https://a/only")}), "https://a/only"},
      {"id that is a web address", entry_with({}, "https://a/by-id"), "https://a/by-id"},
      {"empty first link, web id", entry_with({link("")}, "http://a/by-id"), "http://a/by-id"},
      {"urn id", entry_with({}, "urn:uuid:1234"), std::nullopt},
      {"upper-case scheme id is no address", entry_with({}, "HTTPS://a/x"), std::nullopt},
      {"nothing at all", entry_with({}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry_link(c.entry), c.want);
  }
}

TEST(IngestStore, NewItemTakesTheSourceRecordOfItsSite) {
  store::SourceMetaIndex index;
  index["example.com"] = {"Example Pub", "DE", "hi"};
  index["news.test"] = {std::nullopt, "FR", std::nullopt};
  struct Case {
    const char* feed_url;
    const char* source;
    const char* country;
    const char* confidence;
  };
  // The feed's own host is looked up first. The entry's link is on example.com in every case, yet
  // "other.test" finds no record, so the link counts just when the feed address yields no host, as
  // with "not a url".
  const Case cases[] = {
      {"https://blog.example.com/feed", "Example Pub", "DE", "High"},  // last two labels
      {"https://www.example.com/rss", "Example Pub", "DE", "High"},    // one "www." dropped
      {"https://WWW.News.Test/rss", "Feed Name", "FR", "Medium"},      // record without publisher
      {"https://other.test/rss", "Feed Name", "", "Medium"},           // no record
      {"not a url", "Example Pub", "DE", "High"},                      // the entry's link decides
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feed_url);
    test::TestDb tdb;
    // The counter gives each case its own article address, from /post/0 to /post/4.
    std::string url = fmt::format("https://www.example.com/post/{}", n++);
    auto e = entry_with({link(url)});
    ASSERT_TRUE(store_feed_item(tdb.db(), "Feed Name", c.feed_url, e, index, k_ingest, "text"));
    auto id = store::find_item_id_by_url(tdb.db(), url);
    ASSERT_TRUE(id);
    auto row = store::load_item(tdb.db(), *id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->source, c.source);
    // The fallback "<null>" tells NULL from empty text: without a record the country is stored as
    // "", not as NULL.
    EXPECT_EQ(row->country.value_or("<null>"), c.country);
    EXPECT_EQ(row->confidence.value_or("<null>"), c.confidence);
    EXPECT_EQ(row->source_url, c.feed_url);
    EXPECT_EQ(row->is_junk, 0);
  }
}

TEST(IngestStore, FieldsOfANewItem) {
  test::TestDb tdb;
  auto e = entry_with({link("https://a.test/p")});
  e.title = net::FeedText{"text/plain", "A title"};
  // Two authors are given to show that the first one alone is stored.
  e.authors = {{"First Author"}, {"Second"}};
  // Two days before the ingest time, so 2025-12-30; published is left unset to make the store fall
  // back to this date.
  e.updated = k_ingest - 48h;
  ASSERT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest, "body"));
  auto row = store::load_item(tdb.db(), *store::find_item_id_by_url(tdb.db(), "https://a.test/p"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "A title");
  EXPECT_EQ(row->author, "First Author");
  EXPECT_EQ(row->published_at, "2025-12-30T00:00:00+00:00");  // updated stands in for published
  EXPECT_EQ(row->first_seen_at, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(row->content, "body");

  // No dates at all: published is the ingest time; no title is the empty text; no author NULL.
  auto bare = entry_with({link("https://a.test/q")});
  ASSERT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", bare, {}, k_ingest, ""));
  row = store::load_item(tdb.db(), *store::find_item_id_by_url(tdb.db(), "https://a.test/q"));
  EXPECT_EQ(row->published_at, row->first_seen_at);
  EXPECT_EQ(row->title, "");
  EXPECT_FALSE(row->author.has_value());
}

TEST(IngestStore, EntryWithoutAddressStoresNothing) {
  test::TestDb tdb;
  // No link, an empty link, and an id that is no web address. Each call must still report success,
  // so that one such entry does not look like a store failure to the caller.
  for (const auto& e : {entry_with({}), entry_with({link("")}), entry_with({}, "urn:x")}) {
    EXPECT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest, "text"));
  }
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 0);
}

TEST(IngestStore, EntryKnownOnlyByItsIdIsStoredUnderIt) {
  test::TestDb tdb;
  auto e = entry_with({}, "https://a.test/by-id");
  // With no link to choose, the id serves as the item's address and is also the key for finding it
  // again.
  ASSERT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest, "text"));
  EXPECT_TRUE(store::find_item_id_by_url(tdb.db(), "https://a.test/by-id"));
}

TEST(IngestStore, RevisitKeepsTheEarlierPublicationTime) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: NULL
    Timestamp fresh;
    const char* want;
  };
  // The earlier of the two times wins. On a tie the stored text stays as it was: 1'764'547'200 is
  // 2025-12-01T00:00:00Z, and the "Z" is not rewritten to "+00:00". Sixty days before 2026-01-01
  // is 2025-11-02.
  const Case cases[] = {
      {"later time keeps the stored one", "2025-12-01T00:00:00+00:00", k_ingest, "2025-12-01T00:00:00+00:00"},
      {"earlier time wins", "2025-12-01T00:00:00+00:00", k_ingest - 24h * 60, "2025-11-02T00:00:00+00:00"},
      {"equal time keeps the stored text", "2025-12-01T00:00:00Z",
       Timestamp(std::chrono::seconds(1'764'547'200)), "2025-12-01T00:00:00Z"},
      {"unreadable stored time gives way to a past time", "last tuesday", k_ingest,
       "2026-01-01T00:00:00+00:00"},
      {"NULL stored time takes the new one", nullptr, k_ingest, "2026-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestDb tdb;
    auto e = entry_with({link("https://a.test/p")});
    // The 500 characters are above the limit below which a revisit replaces the text, so the
    // second call with "new text" leaves the content alone.
    ASSERT_TRUE(
        store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest, std::string(500, 'x')));
    // Puts the case's time text straight into the row, since store_feed_item() could not be made
    // to write "last tuesday". One row exists, so no WHERE is needed.
    auto st = tdb.db().prepare("UPDATE items SET published_at = ?1");
    st->bind(1, c.stored ? std::optional<std::string>(c.stored) : std::nullopt);
    ASSERT_TRUE(st->run());
    e.published = c.fresh;
    // Comes with another source, feed address and visit time, so the check below would notice if
    // any of them overwrote the first visit's values.
    ASSERT_TRUE(store_feed_item(tdb.db(), "Other", "https://b.test/feed", e, {}, k_ingest + 1h, "new text"));
    EXPECT_EQ(text_of(tdb, "SELECT published_at FROM items"), c.want);
    // Nothing else of the row moves.
    EXPECT_EQ(text_of(tdb, "SELECT source || '|' || source_url || '|' || first_seen_at FROM items"),
              "S|https://a.test/feed|2026-01-01T00:00:00+00:00");
    EXPECT_EQ(tdb.scalar("SELECT length(content) FROM items"), 500);
  }
}

TEST(IngestStore, ShortStoredTextIsReplacedAndScannedAgain) {
  const std::string ioc_text = "Beacon to 185.220.101.4 seen.";
  struct Case {
    size_t stored_chars;
    std::string fresh;
    bool replaced;
  };
  // The limit is 400 characters: 399 are replaced, 400 are kept. The blank case includes U+3000,
  // the ideographic space, which is not ASCII and must count as blank too.
  const Case cases[] = {
      {399, ioc_text, true},
      {400, ioc_text, false},
      {0, ioc_text, true},
      {10, " \n\t\u3000", false},  // blank new text never replaces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_chars);
    test::TestDb tdb;
    auto e = entry_with({link("https://a.test/p")});
    // Characters, not bytes: "é" is two bytes.
    std::string stored;
    for (size_t i = 0; i < c.stored_chars; ++i) {
      // The string of 399 characters is 798 bytes long, so a count in bytes would take it for long
      // enough and fail the first case.
      stored += "\u00e9";
    }
    ASSERT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest, stored));
    ASSERT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest + 1h, c.fresh));
    EXPECT_EQ(text_of(tdb, "SELECT content FROM items"), c.replaced ? c.fresh : stored);
    // The old text holds no indicator, so a count of 1 can come only from scanning the new text,
    // and 0 shows that rejected text was not scanned into the table.
    EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM iocs WHERE value = '185.220.101.4'"), c.replaced ? 1 : 0);
    if (c.replaced) {
      // The indicators carry the visit's first-seen text.
      EXPECT_EQ(text_of(tdb, "SELECT first_seen_at FROM iocs"), "2026-01-01T01:00:00+00:00");
    }
  }
}

TEST(IngestStore, BlankTextTakesIndicatorsFromTitleSummaryAndBody) {
  test::TestDb tdb;
  // Each field carries a different kind of indicator, so a failing count tells which field was
  // skipped.
  auto e = entry_with({link("https://a.test/p")});
  e.title = net::FeedText{"text/plain", "C2 at 45.83.64.1"};
  e.summary =
      net::FeedText{"text/html", "hash e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
  // The address is defanged with "hxxps" and "[.]" and still has to be found as a url.
  e.content = net::FeedContent{"see hxxps://evil-payload.example[.]net/drop.bin", "text/html", std::nullopt};
  ASSERT_TRUE(store_feed_item(tdb.db(), "S", "https://a.test/feed", e, {}, k_ingest, "  "));
  // The scan of the other fields does not change the content, which keeps the two blanks it was
  // given.
  EXPECT_EQ(text_of(tdb, "SELECT content FROM items"), "  ");
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM iocs WHERE type = 'ip' AND value = '45.83.64.1'"), 1);
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM iocs WHERE type = 'sha256'"), 1);
  EXPECT_GE(tdb.scalar("SELECT COUNT(*) FROM iocs WHERE type = 'url'"), 1);
}

}  // namespace
}  // namespace vt::feeds
