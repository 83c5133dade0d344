/*
 * Runs whole feed tasks, from fetching the feed to storing its articles, against a loopback site.
 * task_input() bundles what a task needs, run_captured() runs it and keeps its output, and the
 * tests then compare the printed lines, the waits recorded by the test clock, the requests the
 * site saw and the rows in the database. The task gets the database by path, while the test reads
 * the results through its own handle. Two kinds of task are covered: one that takes every entry of
 * a feed and one that takes the entries of a date window. The helpers for retry waits, source
 * names and window bounds are also tested directly.
 */
#include "engine/feeds/feed_task.hpp"
#include "engine/feeds/site_rules.hpp"
#include "engine/feeds/windowed_task.hpp"
#include "engine/net/http.hpp"
#include "engine/store/items.hpp"
#include "engine/summarizer/article_text.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <date/date.h>

#include <chrono>
#include <string>

namespace vt::feeds {
namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Host names in loopback_hosts lead to the local site, so a test can use the name of a real host,
// together with the site's port, to trigger rules tied to that name.
std::shared_ptr<net::HttpClient> test_client(std::vector<std::string> loopback_hosts = {}) {
  net::HttpClientConfig config;
  config.user_agent = "vorne-ingest-test";
  config.timeout = 5s;
  config.loopback_hosts = std::move(loopback_hosts);
  return *net::HttpClient::create(std::move(config));
}

struct Console {
  std::string out;
  std::string err;
};

// Runs one task with its own permit and captures what it prints.
template <typename F>
Console run_captured(F&& f) {
  // Both captures must be ended before the next call starts new ones, as googletest allows one of
  // each at a time.
  CaptureStdout();
  CaptureStderr();
  f();
  Console c;
  c.out = GetCapturedStdout();
  c.err = GetCapturedStderr();
  return c;
}

// Each call makes a new semaphore with one permit, so the acquire has nobody to wait for. The
// clock is passed as a plain pointer and must outlive the task. The default ingest time is
// 2026-01-01T00:00:00Z.
FeedTaskInput task_input(const std::string& feed_url, const test::TestDb& tdb,
                         const std::shared_ptr<net::HttpClient>& client, Clock& clock,
                         Timestamp ingest = Timestamp(std::chrono::seconds(1'767'225'600))) {
  return FeedTaskInput{feed_url, tdb.path(), Semaphore::create(1)->acquire(), client, {}, ingest, &clock};
}

// Keeps three states apart: no row, a row whose content is NULL, and a row with text. A result of
// "" therefore means that the item was stored with empty content.
std::string content_of(test::TestDb& tdb, const std::string& url) {
  auto id = store::find_item_id_by_url(tdb.db(), url);
  if (!id) {
    return "<not stored>";
  }
  return store::load_item(tdb.db(), *id)->content.value_or("<null>");
}

TEST(IngestFeedTask, ArticlesErrorsAndRetryOnOneFeed) {
  // The site starts before the feed is built, because the feed's links must carry the site's port.
  test::IngestSite site;
  site.start();
  const std::string ok = site.url("/a/ok"), missing = site.url("/a/missing"), busy = site.url("/a/busy");
  // Five entries that should leave three rows: a good article, a 404, one that answers 429 first,
  // one without a link, and the good article again with a date one day earlier.
  site.set("/feed.xml", {200,
                         test::rss_feed("Fixture News", {{"Ok", ok, "Mon, 29 Dec 2025 10:00:00 GMT"},
                                                         {"Gone", missing, "Mon, 29 Dec 2025 11:00:00 GMT"},
                                                         {"Busy", busy, ""},
                                                         {"No link", "", "", "", "urn:uuid:42"},
                                                         {"Ok again", ok, "Sun, 28 Dec 2025 10:00:00 GMT"}}),
                         "application/rss+xml"});
  site.set("/a/ok", {200, test::article_page("Ok", 80, "The loader called 185.220.101.4 daily.")});
  // The first request gets the 429, and the second and later ones get the article.
  site.set("/a/busy", std::vector<test::Answer>{{429, "slow down", "text/plain", {{"Retry-After", "3"}}},
                                                {200, test::article_page("Busy", 70)}});
  test::TestDb tdb;
  test::TestClock clock;
  auto client = test_client();

  Console c = run_captured([&] { ingest_feed_task(task_input(site.url("/feed.xml"), tdb, client, clock)); });

  EXPECT_EQ(c.err, fmt::format("[!] bad status: {} -> 404 Not Found\n"
                               "[!] entry without link in {}\n",
                               missing, site.url("/feed.xml")));
  EXPECT_EQ(c.out, "[ingest-all] Fixture News\n");
  // The single wait is the three seconds asked for by Retry-After. The 404 causes none.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{3000ms});
  EXPECT_EQ(site.hits("/a/busy"), 2);
  EXPECT_EQ(site.hits("/a/ok"), 2);  // known items are fetched again

  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 3);
  EXPECT_EQ(content_of(tdb, missing), "");  // a 404 still stores the item
  // The article has 70 words, numbered from 0, so "word69" is its last one and shows that the
  // whole text of the retry was stored.
  EXPECT_NE(content_of(tdb, busy).find("word69"), std::string::npos);
  EXPECT_NE(content_of(tdb, ok).find("185.220.101.4"), std::string::npos);
  // The page was fetched twice, yet its indicator is stored once.
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM iocs WHERE value = '185.220.101.4'"), 1);
  // The second visit brought an earlier date.
  auto row = store::load_item(tdb.db(), *store::find_item_id_by_url(tdb.db(), ok));
  EXPECT_EQ(row->published_at, "2025-12-28T10:00:00+00:00");
  EXPECT_EQ(row->source, "Fixture News");
}

TEST(IngestFeedTask, RetryAfterWaits) {
  struct Case {
    std::optional<std::string> header;
    std::chrono::milliseconds want;
  };
  // Whole seconds are accepted, with an optional plus sign, and cut to 300 seconds at most.
  // Everything else gives 1200 ms, including a date, a fraction, a negative number and one too
  // large to parse. A plain "0" is a valid value and means no wait.
  const Case cases[] = {
      {"3", 3000ms},
      {"+7", 7000ms},
      {"0", 0ms},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 1200ms},
      {"-1", 1200ms},
      {"1.5", 1200ms},
      {"", 1200ms},
      {"+", 1200ms},
      {"99999999999999999999999", 1200ms},  // beyond 64 bits
      {"86400", 300000ms},                  // a day is cut to five minutes
      {std::nullopt, 1200ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("<none>"));
    EXPECT_EQ(retry_after_wait(c.header), c.want);
  }
}

TEST(IngestFeedTask, SecondTooManyRequestsStoresTheItemEmpty) {
  struct Case {
    std::string retry_after;
    std::chrono::milliseconds wait;
  };
  // One header that falls back to the default wait and one above the limit: 100000 seconds become
  // 300.
  const Case cases[] = {{"Wed, 21 Oct 2015 07:28:00 GMT", 1200ms}, {"100000", 300s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after);
    test::IngestSite site;
    site.start();
    const std::string link = site.url("/a/busy");
    site.set("/feed.xml", {200, test::rss_feed("F", {{"Busy", link, ""}})});
    // A single answer repeats, so the retry meets a 429 as well.
    site.set("/a/busy", {429, "no", "text/plain", {{"Retry-After", c.retry_after}}});
    test::TestDb tdb;
    test::TestClock clock;
    auto client = test_client();
    Console out =
        run_captured([&] { ingest_feed_task(task_input(site.url("/feed.xml"), tdb, client, clock)); });
    EXPECT_EQ(out.err,
              fmt::format("[!] bad status after retry: {0} -> HTTP status client error (429 Too Many "
                          "Requests) for url ({0})\n",
                          link));
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{c.wait});
    EXPECT_EQ(site.hits("/a/busy"), 2);  // one retry only
    // The item is stored although its text could not be had, so a later visit can fill it in.
    EXPECT_EQ(content_of(tdb, link), "");
  }
}

TEST(IngestFeedTask, UnreachableArticleIsStoredEmpty) {
  test::IngestSite site;
  site.start();
  const std::string link = "http://127.0.0.1:1/nothing-listens";
  site.set("/feed.xml", {200, test::rss_feed("F", {{"Away", link, ""}})});
  test::TestDb tdb;
  test::TestClock clock;
  auto client = test_client();
  Console out =
      run_captured([&] { ingest_feed_task(task_input(site.url("/feed.xml"), tdb, client, clock)); });
  // The rest of the line is the network error's own wording, which can differ between systems, so
  // just the start is compared.
  EXPECT_TRUE(out.err.starts_with(fmt::format("[!] fetch failed: {} -> ", link))) << out.err;
  EXPECT_EQ(content_of(tdb, link), "");
}

TEST(IngestFeedTask, FeedLevelOutcomes) {
  test::IngestSite site;
  site.start();
  site.set("/page.html", {200, "<!DOCTYPE html><html><body><p>Just a page</p></body></html>"});
  site.set("/empty.xml", {200, test::rss_feed("Quiet Feed", {})});
  site.set("/untitled.json", {200, test::json_feed("", {}), "application/feed+json"});
  site.set("/untitled.xml", {200, "<rss version=\"2.0\"><channel></channel></rss>"});
  struct Case {
    std::string feed_url;
    std::string db_path;  // empty: the test database
    std::string out;
    std::string err;
  };
  const std::string html = site.url("/page.html"), gone = site.url("/gone.xml");
  // Feeds that cannot be fetched or parsed, and a database that cannot be opened, each give one
  // line on stderr and no source line on stdout. An empty feed is no error and prints its name,
  // and one without a title prints its address instead.
  const Case cases[] = {
      {html, "", "", fmt::format("[ingest-all] fetch_and_parse failed for {}: parse failed\n", html)},
      {gone, "", "",
       fmt::format("[ingest-all] fetch_and_parse failed for {0}: HTTP status client error (404 Not Found) "
                   "for url ({0})\n",
                   gone)},
      {site.url("/empty.xml"), "/nonexistent-dir/x/ti.db", "",
       "[ingest-all] SQLite open failed for /nonexistent-dir/x/ti.db: unable to open database file\n"},
      {site.url("/empty.xml"), "", "[ingest-all] Quiet Feed\n", ""},
      {site.url("/untitled.xml"), "", fmt::format("[ingest-all] {}\n", site.url("/untitled.xml")), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feed_url);
    // Database, clock and client are new for each case, while the site is shared, since its
    // answers do not change between requests.
    test::TestDb tdb;
    test::TestClock clock;
    auto client = test_client();
    FeedTaskInput input = task_input(c.feed_url, tdb, client, clock);
    if (!c.db_path.empty()) {
      input.db_path = c.db_path;
    }
    Console out = run_captured([&] { ingest_feed_task(std::move(input)); });
    EXPECT_EQ(out.out, c.out);
    EXPECT_EQ(out.err, c.err);
  }
}

TEST(IngestFeedTask, SourceNames) {
  struct Case {
    std::optional<std::string> title;
    std::string feed_url;
    std::string want;
  };
  const Case cases[] = {
      {"Some Blog", "https://www.infosecurity-magazine.com/rss/news/", "Some Blog"},
      {std::nullopt, "https://www.infosecurity-magazine.com/rss/news/", "Infosecurity Magazine"},
      {std::nullopt, "https://example.com/rss", "https://example.com/rss"},
      {"https://www.infosecurity-magazine.com/news/", "https://feeds.example.net/x", "Infosecurity Magazine"},
      {"http is not a url", "https://www.infosecurity-magazine.com/rss", "Infosecurity Magazine"},
      {"http", "https://infosecurity-magazine.com/rss", "Infosecurity Magazine"},
      {"htt", "https://infosecurity-magazine.com/rss", "htt"},
      {"Http://www.infosecurity-magazine.com/", "https://x.test/", "Http://www.infosecurity-magazine.com/"},
      {"", "https://www.infosecurity-magazine.com/rss", ""},
      {std::nullopt, "https://notinfosecurity-magazine.com/rss", "Infosecurity Magazine"},
      {"https://example.com/feed", "https://example.org/x", "https://example.com/feed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.value_or("<no title>") + " @ " + c.feed_url);
    net::ParsedFeed feed;
    // Left unset for nullopt, because a missing title and an empty one give different names.
    if (c.title) {
      feed.title = net::FeedText{"text/plain", *c.title};
    }
    EXPECT_EQ(feed_source_name(feed, c.feed_url), c.want);
  }
}

TEST(IngestFeedTask, GuardedHostFailureStoresNothing) {
  test::IngestSite site;
  site.start();
  // Cuts off the scheme and host but keeps the final slash, so the result looks like "8080/". That
  // is why the format string below continues with "a/gone" and no slash of its own.
  const std::string port = site.url("/").substr(std::string("http://127.0.0.1:").size());
  const std::string link = fmt::format("http://www.bleepingcomputer.com:{}a/gone", port);
  site.set("/feed.xml", {200, test::rss_feed("BC", {{"Gone", link, ""}})});
  test::TestDb tdb;
  test::TestClock clock;
  auto client = test_client({"www.bleepingcomputer.com"});
  Console out =
      run_captured([&] { ingest_feed_task(task_input(site.url("/feed.xml"), tdb, client, clock)); });
  EXPECT_EQ(out.err, fmt::format("[!] Fetch error (BC guard): {0} -> HTTP 404 Not Found for {0}\n", link));
  EXPECT_EQ(out.out, "[ingest-all] BC\n");
  // In contrast to a 404 on other hosts, which stores an empty item, a failure on this host leaves
  // no row.
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 0);
}

// Builds a UTC time from calendar parts; with the time left out it is midnight.
Timestamp utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return date::sys_days(date::year(y) / m / d) + std::chrono::hours(hh) + std::chrono::minutes(mm) +
         std::chrono::seconds(ss);
}

TEST(IngestWindowTask, WindowBounds) {
  // The window is the three full UTC days before today: at 15:00 on March 4 it runs from March 1,
  // 00:00 to March 4, 00:00.
  IngestWindow w = make_ingest_window(utc(2026, 3, 4, 15));
  EXPECT_EQ(window_bound_text(w.start), "2026-03-01 00:00:00 UTC");
  EXPECT_EQ(window_bound_text(w.end), "2026-03-04 00:00:00 UTC");
  // At exactly midnight the window ends at that very moment, not a day earlier.
  EXPECT_EQ(make_ingest_window(utc(2026, 3, 4)).end, utc(2026, 3, 4));

  struct Case {
    const char* name;
    std::optional<Timestamp> published;
    std::optional<Timestamp> updated;
    bool in;
  };
  // The start belongs to the window and the end does not, so windows of adjoining days would not
  // share an entry at the boundary. The updated time counts just when published is missing: an
  // entry published on March 5 stays out although it was updated on March 2. An entry without
  // dates is not taken.
  const Case cases[] = {
      {"exactly the start", utc(2026, 3, 1), std::nullopt, true},
      {"exactly the end", utc(2026, 3, 4), std::nullopt, false},
      {"a nanosecond before the end", utc(2026, 3, 4) - 1ns, std::nullopt, true},
      {"before the start", utc(2026, 2, 28, 23, 59, 59), std::nullopt, false},
      {"today", utc(2026, 3, 4, 9), std::nullopt, false},
      {"updated only, inside", std::nullopt, utc(2026, 3, 2), true},
      {"published decides over updated", utc(2026, 3, 5), utc(2026, 3, 2), false},
      {"no date", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::FeedEntry e;
    e.published = c.published;
    e.updated = c.updated;
    EXPECT_EQ(entry_in_window(e, w), c.in);
  }
}

TEST(IngestWindowTask, TakesOnlyEntriesOfTheWindow) {
  test::IngestSite site;
  site.start();
  const Timestamp now = utc(2026, 3, 4, 15);
  const IngestWindow w = make_ingest_window(now);
  // Three entries lie inside the window, one of them exactly on its start and one without a link.
  // "Today" falls after the end and "Old" before the start.
  site.set("/atom.xml",
           {200,
            test::atom_feed("Window Feed", {{"In", site.url("/a/in"), "urn:1", "2026-03-02T08:00:00Z"},
                                            {"Start", site.url("/a/start"), "urn:2", "2026-03-01T00:00:00Z"},
                                            {"Today", site.url("/a/today"), "urn:3", "2026-03-04T01:00:00Z"},
                                            {"Old", site.url("/a/old"), "urn:4", "2026-02-20T00:00:00Z"},
                                            {"No link", "", "urn:5", "2026-03-03T00:00:00Z"}}),
            "application/atom+xml"});
  // The two outside entries get pages as well, so fetching them by mistake would succeed and show
  // up in the row count.
  for (const char* p : {"/a/in", "/a/start", "/a/today", "/a/old"}) {
    site.set(p, {200, test::article_page(p, 70)});
  }
  test::TestDb tdb;
  test::TestClock clock(now);
  auto client = test_client();
  Console out = run_captured(
      [&] { ingest_feed_window_task(task_input(site.url("/atom.xml"), tdb, client, clock, now), w); });
  EXPECT_EQ(out.out, "[ingest] Window Feed\n");
  EXPECT_EQ(out.err, fmt::format("[!] entry without link in {}\n", site.url("/atom.xml")));
  // The log shows that entries outside the window are dropped before their articles are requested,
  // and that articles are fetched in feed order.
  EXPECT_EQ(site.log(), (std::vector<std::string>{"/atom.xml", "/a/in", "/a/start"}));
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 2);
}

TEST(IngestWindowTask, SiteRuleTextWinsOnTheSiteRuleHost) {
  // Twenty words are few enough that the site rule does not settle for its first extraction.
  std::string words;
  for (int i = 0; i < 20; ++i) {
    words += fmt::format("short{} ", i);
  }
  const std::string body = fmt::format(
      "<body><nav><ul><li>Home</li><li>News</li></ul></nav><div class=\"td-post-content\"><p>{}</p>"
      "<p>TAGS malware</p></div><footer><p>Subscribe to the newsletter for more stories like "
      "this.</p></footer>"
      "</body>",
      words);
  const std::string plain_page = "<html>" + body + "</html>";
  // The site rule finds too few words here, so the second extraction is all text of the page:
  // it must not bring the page's script and style text along.
  const std::string scripted_page =
      "<html><head><script>var cfg = 1; window.track(cfg);</script>"
      "<style>p { color: red }</style></head>" +
      body + "<script>loadAds()</script></html>";
  // The expected text comes from the plain page and is used for the scripted page too. Both share
  // the same body, so any script or style text in the stored content makes the comparison fail.
  const std::string site_text = extract_article_text(std::string_view("gbhackers.com"), plain_page);
  // If both extractors gave the same text, the checks below would pass whichever one the task
  // used.
  ASSERT_NE(site_text, summarizer::html_to_article_text(plain_page))
      << "the page must tell the two extractors apart";

  const Timestamp now = utc(2026, 3, 4, 15);
  // Covers all four combinations of page and task. The windowed task must store the site rule's
  // text, the plain task the general extractor's text for the same page.
  for (const std::string* page : {&plain_page, &scripted_page}) {
    for (bool windowed : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", page == &plain_page ? "plain page" : "page with scripts",
                               windowed ? "windowed" : "plain"));
      test::IngestSite site;
      site.start();
      const std::string port = site.url("/").substr(std::string("http://127.0.0.1:").size());
      const std::string link = fmt::format("http://gbhackers.com:{}a/short", port);
      // March 3 lies inside the window of March 1 to March 4; otherwise the windowed task would
      // skip the entry and store nothing.
      site.set("/feed.xml", {200, test::rss_feed("GB", {{"Short", link, "Tue, 03 Mar 2026 10:00:00 GMT"}})});
      site.set("/a/short", {200, *page});
      test::TestDb tdb;
      test::TestClock clock(now);
      auto client = test_client({"gbhackers.com"});
      // The output is captured just to keep it out of the test log; the stored content is what
      // counts.
      run_captured([&] {
        FeedTaskInput input = task_input(site.url("/feed.xml"), tdb, client, clock, now);
        if (windowed) {
          ingest_feed_window_task(std::move(input), make_ingest_window(now));
        } else {
          ingest_feed_task(std::move(input));
        }
      });
      EXPECT_EQ(content_of(tdb, link), windowed ? site_text : summarizer::html_to_article_text(*page));
    }
  }
}

}  // namespace
}  // namespace vt::feeds
