/*
 * Tests the ingest commands and their URL helpers through what a user would see: the result,
 * stdout, stderr and the stored rows. The helper tests walk tables of inputs with exact expected
 * values. The command tests serve feeds and articles from a local IngestSite, call a command
 * through ArmFixture::run, which captures both streams, and then read the database of the same
 * fixture. Pages must be registered before the command runs, since it fetches them during the
 * call.
 */
#include "engine/feeds/ingest_arms.hpp"
#include "engine/store/items.hpp"
#include "tests/feeds/arm_startup.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <fmt/chrono.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vt::feeds {
namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(IngestArmsDedupe, DropsExactAndHostPathDuplicates) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::vector<std::string> want;
    // The complete stderr text. The summary line is expected in each case, a list of removed URLs
    // only when that kind of duplicate was dropped.
    std::string err;
  };
  const Case cases[] = {
      {"three copies",
       {"https://a.test/feed", "https://a.test/feed", "https://a.test/feed"},
       {"https://a.test/feed"},
       "[feeds] loaded: 1 unique | dropped exact dupes: 2 | dropped host/path dupes: 0\n"
       "[feeds] exact duplicates removed:\n  - https://a.test/feed\n  - https://a.test/feed\n"},
      {"scheme, host case, port, query and fragment do not count",
       {"http://a.test/feed", "https://A.TEST/feed", "https://a.test:8443/feed?x=1#top",
        "https://b.test/feed"},
       {"http://a.test/feed", "https://b.test/feed"},
       "[feeds] loaded: 2 unique | dropped exact dupes: 0 | dropped host/path dupes: 2\n"
       "[feeds] host/path duplicates removed:\n  - https://A.TEST/feed\n  - "
       "https://a.test:8443/feed?x=1#top\n"},
      {"a trailing slash or another host is another feed",
       {"https://a.test/feed", "https://a.test/feed/", "https://c.test/feed", "https://a.test"},
       {"https://a.test/feed", "https://a.test/feed/", "https://c.test/feed", "https://a.test"},
       "[feeds] loaded: 4 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n"},
      {"unparsable URLs stay, each spelling once",
       {"not a url", "NOT A URL", "not a url"},
       {"not a url", "NOT A URL"},
       "[feeds] loaded: 2 unique | dropped exact dupes: 1 | dropped host/path dupes: 0\n"
       "[feeds] exact duplicates removed:\n  - not a url\n"},
      {"the host of any scheme counts without letter case",
       {"feed://Feeds.Example/rss", "feed://feeds.example/rss"},
       {"feed://Feeds.Example/rss"},
       "[feeds] loaded: 1 unique | dropped exact dupes: 0 | dropped host/path dupes: 1\n"
       "[feeds] host/path duplicates removed:\n  - feed://feeds.example/rss\n"},
      {"empty list",
       {},
       {},
       "[feeds] loaded: 0 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    auto got = dedupe_feed_urls(c.urls);
    // Reading the text also ends the capture, which must happen in each round because gtest
    // permits one active capture per stream.
    EXPECT_EQ(GetCapturedStderr(), c.err);
    EXPECT_EQ(got, c.want);
  }
}

// Turns a parse failure into nullopt, the form in which the helpers under test take a missing URL.
std::optional<net::Url> url(const char* text) {
  auto u = net::Url::parse(text);
  return u ? std::optional<net::Url>(*u) : std::nullopt;
}

TEST(IngestArmsUrls, SiteRootAndLastSegment) {
  struct Case {
    const char* text;
    std::optional<std::string> root;  // fallback "PDF"
    std::optional<std::string> last;
  };
  const Case cases[] = {
      {"https://Reports.Example.com:8443/a/b/Report%20Q1.pdf?dl=1#p2", "https://reports.example.com/",
       "Report%20Q1.pdf"},
      {"https://example.com/reports/", "https://example.com/", ""},
      {"https://example.com", "https://example.com/", ""},
      {"file:///tmp/x.pdf", "file://PDF/", "x.pdf"},
      {"mailto:someone@example.com", "mailto://PDF/", std::nullopt},
      {"not a url", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = url(c.text);
    EXPECT_EQ(site_root_url(u, "PDF"), c.root);
    EXPECT_EQ(url_last_segment(u), c.last);
  }
  // Only an absent name leads to the default title; an empty one is passed through as it is.
  EXPECT_EQ(default_pdf_title(std::nullopt), "PDF Report");
  EXPECT_EQ(default_pdf_title(std::string()), "");
}

// Adds console capture to the shared startup state. Database, source map, clock and startup
// arguments come from the base, so a new fixture means a new database.
struct ArmFixture : test::ArmStartup {

  struct Console {
    bool ok;
    std::string error;
    std::string out;
    std::string err;
  };
  template <typename F>
  Console run(F&& f) {
    // Both captures start before the command and end after it. The members in the braces are
    // initialised from left to right, so the error text is taken first and the streams are read
    // next. A failed command therefore still ends both captures.
    CaptureStdout();
    CaptureStderr();
    Result<void> r = f();
    Console c{r.has_value(), r ? "" : r.error().message(), GetCapturedStdout(), GetCapturedStderr()};
    return c;
  }
};

TEST(IngestArmsSingleFeed, StoresReadableEntriesAndSkipsTheRest) {
  test::IngestSite site;
  site.start();
  const std::string feed = site.url("/feed.json");
  // Seven entries, of which two can be stored: the normal one and the last, whose link is empty
  // but whose id is itself a web address. The id urn:6 cannot serve as a link, so that entry is
  // reported.
  site.set("/feed.json",
           {200,
            test::json_feed("Json Feed", {{"1", site.url("/a/one"), "One", "2025-12-01T00:00:00Z"},
                                          {"2", site.url("/a/gone"), "Gone", "2025-12-01T00:00:00Z"},
                                          {"3", site.url("/a/blank"), "Blank", "2025-12-01T00:00:00Z"},
                                          {"4", site.url("/a/x|y"), "Pipe", "2025-12-01T00:00:00Z"},
                                          {"5", site.url("/a/empty"), "Empty", "2025-12-01T00:00:00Z"},
                                          {"urn:6", "", "No link", "2025-12-01T00:00:00Z"},
                                          {site.url("/a/by-id"), "", "Id", "2025-12-01T00:00:00Z"}}),
            "application/feed+json"});
  site.set("/a/one", {200, test::article_page("One", 40)});
  site.set("/a/by-id", {200, test::article_page("By id", 40)});
  // This page has markup but no readable text, while the next one has no bytes at all; the two
  // lead to different messages.
  site.set("/a/blank", {200, "<html><body><script>var x = 1;</script></body></html>"});
  site.set("/a/empty", {200, ""});
  ArmFixture f;
  // A source record for the site's host with values that must not appear in the stored row, which
  // shows that this command does not apply the source map.
  f.sources["127.0.0.1"] = {"Not Used", "DE", "High"};
  auto c = f.run([&] { return cmd_ingest_single_feed(f.tdb.db(), {feed}, f.startup); });
  ASSERT_TRUE(c.ok) << c.error;
  // Messages follow the order of the entries. The 404 page produces two lines, first the bad
  // status and then the same empty-page message that the zero-length article gets.
  EXPECT_EQ(
      c.err,
      fmt::format("[!] bad status: {0} -> HTTP status client error (404 Not Found) for url ({0})\n"
                  "[!] empty html, skipping: {0}\n"
                  "[!] no extractable content, skipping: {1}\n"
                  "[!] bad url candidate (has '|'): {2}  feed={3}\n"
                  "[!] empty html, skipping: {4}\n"
                  "[!] entry without link in {3}\n",
                  site.url("/a/gone"), site.url("/a/blank"), site.url("/a/x|y"), feed, site.url("/a/empty")));
  EXPECT_EQ(c.out, "[+] Ingested: Json Feed\n");
  // An entry known only by its web-address id is stored like any other.
  EXPECT_TRUE(store::find_item_id_by_url(f.tdb.db(), site.url("/a/by-id")));
  EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 2);
  auto row = store::load_item(f.tdb.db(), *store::find_item_id_by_url(f.tdb.db(), site.url("/a/one")));
  EXPECT_EQ(row->source, "Json Feed");  // the empty source map: feed name, no country, Medium
  EXPECT_EQ(row->country, "");
  EXPECT_EQ(row->confidence, "Medium");
  // The address with '|' is turned down before any request, so the site must not have seen it.
  EXPECT_EQ(site.hits("/a/x|y"), 0);
}

TEST(IngestArmsSingleFeed, FeedFailuresEndTheCommand) {
  test::IngestSite site;
  site.start();
  // Answers with status 200, so the second failure comes from the content not being a feed and not
  // from HTTP.
  site.set("/page.html", {200, "<!DOCTYPE html><html><body>hello</body></html>"});
  ArmFixture f;
  auto gone = f.run([&] { return cmd_ingest_single_feed(f.tdb.db(), {site.url("/gone.xml")}, f.startup); });
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error,
            fmt::format("HTTP status client error (404 Not Found) for url ({})", site.url("/gone.xml")));
  auto html = f.run([&] { return cmd_ingest_single_feed(f.tdb.db(), {site.url("/page.html")}, f.startup); });
  EXPECT_FALSE(html.ok);
  EXPECT_EQ(html.out, "");
  EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 0);
}

// A feed list that is absent or lacks its key ends the command with an error, whereas an absent or
// broken sources file is tolerated and the article is stored with default source values.
TEST(IngestArmsIngest, FeedListAndSourceFiles) {
  test::IngestSite site;
  site.start();
  site.set("/f.xml", {200, test::rss_feed("Plain Feed", {{"Post", site.url("/a/post"), ""}})});
  site.set("/a/post", {200, test::article_page("Post", 70)});
  test::TempDir dir;
  const std::string good =
      dir.write("feeds.yaml", fmt::format("feeds:\n  - \"{}\"\n", site.url("/f.xml"))).string();
  // Valid YAML that merely lacks the feeds key, in contrast to the sources file below, whose
  // unclosed bracket makes the YAML itself unreadable.
  const std::string no_list = dir.write("nolist.yaml", "other: 1\n").string();
  const std::string bad_sources = dir.write("bad_sources.yaml", "meta: [unclosed\n").string();
  struct Case {
    const char* name;
    std::string feeds;
    std::string sources;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"missing feed list", dir.file("absent.yaml").string(), "", "No such file or directory (os error 2)"},
      {"feed list without feeds", no_list, "", "missing field `feeds`"},
      {"missing sources file", good, dir.file("absent-sources.yaml").string(), ""},
      {"unreadable sources file", good, bad_sources, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case keeps an article stored by an earlier case from satisfying the lookup
    // below.
    ArmFixture f;
    cli::Ingest args{c.feeds, c.sources, 2, 5};
    auto r = f.run([&] { return cmd_ingest(f.tdb.db(), args, f.startup); });
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok);
      // Only a part of the message is compared, so the wording around it may differ.
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      EXPECT_EQ(r.out, "");
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    // Without source records: the feed's name, no country, Medium.
    auto row = store::load_item(f.tdb.db(), *store::find_item_id_by_url(f.tdb.db(), site.url("/a/post")));
    EXPECT_EQ(row->source, "Plain Feed");
    EXPECT_EQ(row->country, "");
    EXPECT_EQ(row->confidence, "Medium");
    // The exact match also shows that a missing or broken sources file causes no warning on
    // stderr.
    EXPECT_EQ(r.err, "[feeds] loaded: 1 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n");
  }
}

TEST(IngestArmsYesterday, EmptyFeedListPrintsWindowAndStatistics) {
  ArmFixture f;
  auto r = f.run([&] { return cmd_ingest_yesterday_only(f.tdb.db(), {}, f.startup); });
  ASSERT_TRUE(r.ok) << r.error;
  // Midnight UTC of the fixture clock's day is the end of the window, and its start lies 72 hours
  // earlier. With the clock at 15:00 on 10 March, the line reads 7 March 00:00:00 to 10 March
  // 00:00:00. Using the fixture's clock keeps the expected text in step with the command.
  const auto today = std::chrono::floor<std::chrono::days>(f.clock.now());
  const std::string window = fmt::format(
      "[ingest] window UTC(yesterday) \u2192 UTC: {:%Y-%m-%d %H:%M:%S} UTC to {:%Y-%m-%d %H:%M:%S} UTC\n",
      std::chrono::sys_seconds(today - std::chrono::hours(72)), std::chrono::sys_seconds(today));
  // Compares the beginning only: the window line must be followed directly by the statistics
  // heading, and the figures after it are left open.
  EXPECT_TRUE(r.out.starts_with(window + "[+] TI Stats (last 14 days, by ingestion time)\n")) << r.out;
}

}  // namespace
}  // namespace vt::feeds
