/*
 * Runs one search query at a time through ingest_twitter_search against a mock X API and a
 * temporary database, and checks the request, the console text and the stored rows. A good answer
 * leads to new rows in items and iocs and one summary line on stdout; a failed one leads to a line
 * on stderr. The fixture's search() wraps that call and returns both streams. Searches made within
 * one test share a store, which is how repeated posts are tested, and tests needing a bad address
 * or database path build the task themselves.
 */
#include "engine/twitter/search.hpp"
#include "tests/twitter/x_fixture.hpp"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

using twitter::SearchQuery;
using twitter::SearchTask;

constexpr const char* k_ioc_post =
    "C2 at 185.220.101[.]4 hxxps://evil.example/payload.bin\n"
    "sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct SearchFixture : XFixture {
  // label appears in the console lines and becomes the source of the items; query is the text sent
  // to the API.
  std::pair<std::string, std::string> search(const std::string& label, const std::string& query,
                                             uint64_t max_results = 50,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return captured([&] {
      twitter::ingest_twitter_search(SearchTask{base(max_results, timeout), {label, query}, permit()});
    });
  }
};

TEST(TwitterSearch, StoresEachPostAsAnItemWithItsIndicators) {
  SearchFixture f;
  f.api.set(
      XApiMock::k_search,
      XAnswer{200, posts_body({{"1790000000000000002", k_ioc_post},
                               {"1790000000000000001", "\nno title here", std::nullopt, std::nullopt}})});
  auto [out, err] = f.search("twitter:#apt", "#apt lang:en");
  EXPECT_EQ(out, "[+] Twitter twitter:#apt: 2 tweets stored\n");
  EXPECT_EQ(err, "");

  // The columns are joined into one text. In SQL a NULL operand makes the whole join NULL, so a
  // match also proves that none of the plain columns is NULL; the closing 111 says that the three
  // tested with IS NULL are.
  EXPECT_EQ(
      f.text("SELECT source || '|' || source_url || '|' || title || '|' || author || '|' || published_at || "
             "'|' || is_junk || '|' || country || '|' || confidence || '|' || bookmarked || '|' || "
             "(ingested_at IS NULL) || (content IS NULL) || (summary IS NULL) FROM items "
             "WHERE item_url = 'https://x.com/i/web/status/1790000000000000002'"),
      "twitter:#apt|https://x.com|C2 at 185.220.101[.]4 hxxps://evil.example/payload.bin|4242|"
      "2025-12-30T08:00:00.000Z|0||Medium|0|111");
  // Missing author and time are empty texts, not NULL; a text that starts with a break has no title.
  EXPECT_EQ(f.text("SELECT quote(title) || quote(author) || quote(published_at) FROM items "
                   "WHERE item_url LIKE '%0001'"),
            "''''''");
  EXPECT_EQ(f.text("SELECT first_seen_at FROM items LIMIT 1"), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(f.text("SELECT group_concat(type || '=' || value, ' ') FROM "
                   "(SELECT type, value FROM iocs ORDER BY type)"),
            "ip=185.220.101.4 sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 "
            "url=https://evil.example/payload.bin");
  // Each of the three indicators carries the same first-seen time as its item.
  EXPECT_EQ(f.text("SELECT COUNT(*) FROM iocs WHERE first_seen_at = '2023-11-14T22:13:20+00:00' "
                   "AND ingested_at IS NULL"),
            "3");
}

TEST(TwitterSearch, AsksWithTheEncodedQueryAndTheBearer) {
  SearchFixture f;
  f.api.set(XApiMock::k_search, XAnswer{200, posts_body({})});
  // Sizes outside 10 to 100 are moved to the nearer end: 0 and 9 are sent as 10, 300 as 100.
  const std::pair<uint64_t, std::string> sizes[] = {
      {50, "50"}, {0, "10"}, {9, "10"}, {100, "100"}, {300, "100"}};
  for (const auto& [configured, sent] : sizes) {
    (void)f.search("twitter:#c++ & co", "#c++ & co lang:en", configured);
    // The mock keeps the requests of all rounds, so the last one belongs to this round.
    auto r = f.api.requests().back();
    SCOPED_TRACE(r.target);
    EXPECT_EQ(r.path, "/2/tweets/search/recent");
    // A space is sent as +, which is why a real plus sign must become %2B; left bare it would be
    // read back as a space. The & must be %26, or it would end the query parameter.
    EXPECT_EQ(r.target, "/2/tweets/search/recent?query=%23c%2B%2B+%26+co+lang%3Aen&max_results=" + sent +
                            "&tweet.fields=created_at%2Cauthor_id%2Clang");
    EXPECT_EQ(r.param("query"), "#c++ & co lang:en");
    EXPECT_EQ(r.authorization, std::string("Bearer ") + k_token);
  }
}

TEST(TwitterSearch, StoredPostsAreLeftAsTheyAreAndNotCounted) {
  SearchFixture f;
  f.api.set(XApiMock::k_search, XAnswer{200, posts_body({{"10", "first text"}, {"11", "second"}})});
  (void)f.search("twitter:#apt", "#apt lang:en");
  // Post 10 comes back with another text and under another label. Its row must keep the first
  // title and source, so just post 12 is counted and the table ends with three rows: 10, 11 and
  // 12.
  f.api.set(XApiMock::k_search, XAnswer{200, posts_body({{"12", "new one"}, {"10", "first text, edited"}})});
  auto [out, err] = f.search("twitter:@other", "from:other lang:en");
  EXPECT_EQ(out, "[+] Twitter twitter:@other: 1 tweets stored\n");
  EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 3);
  EXPECT_EQ(f.text("SELECT source || ' ' || title FROM items WHERE item_url LIKE '%/10'"),
            "twitter:#apt first text");
}

TEST(TwitterSearch, FailuresPrintOneLineAndStoreNothing) {
  struct Case {
    const char* name;
    XAnswer answer;
    std::string err;
  };
  // For an HTTP error the line shows the status code and its standard phrase, not the title or
  // detail from the body: the 403 titled client-not-enrolled is printed as Forbidden.
  const Case cases[] = {
      {"no data member", {200, R"({"meta":{"result_count":0}})"}, "[!] Twitter twitter:#x: no data\n"},
      {"data not a list",
       {200, R"({"data":{"id":"1","text":"t"}})"},
       "[!] Twitter twitter:#x: no data (`data` is not a list)\n"},
      {"not JSON",
       {200, "<html>over capacity</html>"},
       "[!] Twitter twitter:#x: no data (answer is not JSON: parse error at line 1, column 1: syntax error "
       "while "
       "parsing value - invalid literal; last read: '<')\n"},
      {"rate limited: no wait, no retry",
       {429, problem_body(429, "Too Many Requests", "slow down"), {{"x-rate-limit-reset", "1700000100"}}},
       "[!] Twitter twitter:#x: HTTP 429 Too Many Requests\n"},
      {"unauthorized",
       {401, problem_body(401, "Unauthorized", "Unauthorized")},
       "[!] Twitter twitter:#x: HTTP 401 Unauthorized\n"},
      {"forbidden",
       {403, problem_body(403, "client-not-enrolled", "app not attached")},
       "[!] Twitter twitter:#x: HTTP 403 Forbidden\n"},
      {"redirect is not followed",
       {302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}},
       "[!] Twitter twitter:#x: HTTP 302 Found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SearchFixture f;
    f.api.set(XApiMock::k_search, c.answer);
    auto [out, err] = f.search("twitter:#x", "#x lang:en");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
    // Exactly one request: neither a retry nor a followed redirect.
    EXPECT_EQ(f.api.requests().size(), 1u);
    // The rate-limit answer names a reset time, but the search must not wait for it.
    EXPECT_TRUE(f.clock.sleeps().empty());
    EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 0);
  }
}

// An empty list is a valid answer with nothing in it, so it gets a summary on stdout, unlike a
// missing data member, which is reported as no data.
TEST(TwitterSearch, EmptyDataIsASummaryOfNone) {
  SearchFixture f;
  f.api.set(XApiMock::k_search, XAnswer{200, R"({"data":[],"meta":{"result_count":0}})"});
  EXPECT_EQ(f.search("twitter:#x", "#x lang:en").first, "[+] Twitter twitter:#x: 0 tweets stored\n");
}

TEST(TwitterSearch, AnOversizedAnswerIsRefusedAndTheStoreKeepsItsPosts) {
  SearchFixture f;
  f.api.set(XApiMock::k_search, XAnswer{200, posts_body({{"1", "kept"}})});
  (void)f.search("twitter:#x", "#x lang:en");
  // The text alone is 50 * 1024 * 1024 = 52428800 bytes, well above the limit of 8388608. The JSON
  // is valid, so size is the sole reason to refuse it.
  std::string huge = R"({"data":[{"id":"2","text":")" + std::string(50 * 1024 * 1024, 'a') + R"("}]})";
  f.api.set(XApiMock::k_search, XAnswer{200, std::move(huge)});
  // Serving 50 MB can take seconds on a loaded machine; the limit under test is the size one.
  auto [out, err] = f.search("twitter:#x", "#x lang:en", 50, std::chrono::seconds(60));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.starts_with("[!] Twitter twitter:#x: response body for url (")) << err;
  EXPECT_NE(err.find("exceeds the limit of 8388608 bytes"), std::string::npos) << err;
  EXPECT_EQ(f.text("SELECT group_concat(title) FROM items"), "kept");
}

TEST(TwitterSearch, UnreachableApiAndUnusableDatabaseAreReported) {
  SearchFixture f;
  twitter::XTaskBase x = f.base();
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails.
  x.api_base = "http://127.0.0.1:1";
  auto [out, err] = captured([&] {
    twitter::ingest_twitter_search(SearchTask{x, {"twitter:#x", "#x"}, f.permit()});
  });
  EXPECT_TRUE(err.starts_with("[!] Twitter twitter:#x: error sending request for url (http://127.0.0.1:1/2/"))
      << err;

  f.api.set(XApiMock::k_search, XAnswer{200, posts_body({{"1", "t"}})});
  // Starts again from the fixture's values, so the working API address is back and just the
  // database path is wrong.
  x = f.base();
  // SQLite creates a missing file but not a missing directory, so opening must fail.
  x.db_path = (f.tdb.dir().path() / "missing" / "ti.db").string();
  std::tie(out, err) = captured([&] {
    twitter::ingest_twitter_search(SearchTask{x, {"twitter:#x", "#x"}, f.permit()});
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "[!] Twitter twitter:#x: db open err: unable to open database file\n");
}

TEST(TwitterSearch, APostTheStoreRefusesIsReportedAndTheRestAreStored) {
  SearchFixture f;
  // The trigger aborts the insert of post 66 alone, which stands between two good posts and so
  // shows that the loop goes on after a failure.
  ASSERT_TRUE(
      f.tdb.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.item_url LIKE '%/66' "
                      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
  f.api.set(XApiMock::k_search,
            XAnswer{200, posts_body({{"67", "a 198.51.100.1 8.8.8.8"}, {"66", "b 9.9.9.9"}, {"65", "c"}})});
  auto [out, err] = f.search("twitter:#x", "#x lang:en");
  EXPECT_EQ(out, "[+] Twitter twitter:#x: 2 tweets stored\n");
  EXPECT_EQ(err, "[!] Twitter twitter:#x: post 66 not stored: disk says no\n");
  EXPECT_EQ(f.text("SELECT group_concat(title, ',') FROM items"), "a 198.51.100.1 8.8.8.8,c");
  EXPECT_EQ(f.text("SELECT group_concat(value) FROM iocs"), "8.8.8.8");
}

TEST(TwitterSearch, TheTokenNeverReachesTheConsole) {
  SearchFixture f;
  // The parser's message quotes what it read last: here the token.
  f.api.set(XApiMock::k_search, XAnswer{200, "\"" + std::string(k_token) + "\x01\""});
  // JSON does not allow a raw control character inside a string, so the \x01 makes the parser fail
  // just after it has read the token.
  auto [out, err] = f.search("twitter:#x", "#x lang:en");
  EXPECT_EQ((out + err).find(k_token), std::string::npos) << err;
  // Makes sure the failing path was really taken; an empty console would pass the check above as
  // well.
  EXPECT_NE(err.find("no data"), std::string::npos);
}

}  // namespace
}  // namespace vt::test
