/*
 * Runs the command-line program against a local HTTP site and a scratch workspace, then checks
 * exit status, printed lines, requests made and database rows. Tests first register the site's
 * answers, then write feed lists that point at them, run a command through the workspace and query
 * the database it left behind. Runs inside one test share that database, so later checks build on
 * rows stored earlier. Output from concurrent feeds is compared after sorting, because its order
 * is not fixed.
 */
#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "tests/cli_binary/workspace.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

// Takes its argument by value, so callers can pass a braced iterator range and their own vector
// keeps its order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The lines of a run that the command itself printed, without the start-up's own.
std::vector<std::string> command_lines(const std::string& text) {
  std::vector<std::string> kept;
  for (const auto& line : lines_of(text)) {
    if (line.find("pack") == std::string::npos && line.find("[sources]") == std::string::npos) {
      kept.push_back(line);
    }
  }
  return kept;
}

// A site with three readable feeds, one page that is no feed, and a feed list holding two
// duplicates. The site lives as long as this object, so it has to outlast the runs that fetch from
// it.
struct FixtureFeeds {
  IngestSite site;
  std::vector<std::string> feed_urls;

  FixtureFeeds() {
    // The URLs written into the feeds below carry the server's port, so the server starts before
    // the first of them is built.
    site.start();
    // Five entries, but only three distinct links: "One again" repeats the first, and the last has
    // no link, only an identifier. No answer is registered for /a/missing, which makes it a 404.
    site.set("/f/rss.xml",
             {200,
              rss_feed("RSS Fixture", {{"One", site.url("/a/one"), "Mon, 29 Dec 2025 10:00:00 GMT"},
                                       {"Missing", site.url("/a/missing"), "Mon, 29 Dec 2025 11:00:00 GMT"},
                                       {"Busy", site.url("/a/busy"), "Mon, 29 Dec 2025 12:00:00 GMT"},
                                       {"One again", site.url("/a/one"), "Mon, 29 Dec 2025 10:00:00 GMT"},
                                       {"No link", "", "", "", "urn:uuid:7"}}),
              "application/rss+xml",
              {},
              100ms});
    // "Three" has an empty link and carries its address as the entry's id, which the run is
    // expected to use instead.
    site.set("/f/atom.xml",
             {200,
              atom_feed("Atom Fixture", {{"Two", site.url("/a/two"), "urn:2", "2025-12-30T08:00:00Z"},
                                         {"Three", "", site.url("/a/three"), "2025-12-30T09:00:00Z"}}),
              "application/atom+xml",
              {},
              100ms});
    site.set("/f/feed.json",
             {200,
              json_feed("JSON Fixture", {{"4", site.url("/a/four"), "Four", "2025-12-31T00:00:00Z"}}),
              "application/feed+json",
              {},
              100ms});
    // Answers with status 200 but is plain HTML, so it fails at parsing and not at fetching.
    site.set("/f/page.html",
             {200, "<!DOCTYPE html><html><body><p>No feed here</p></body></html>", "text/html", {}, 100ms});
    // Holds one address and one SHA-256 value, the two indicators that the statistics count later.
    site.set("/a/one",
             {200, article_page("One", 120,
                                "The implant beacons to 185.220.101.4 and drops "
                                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.")});
    // The first request gets 429 with a zero Retry-After, the next one the article, so the page is
    // stored only if the run tries again.
    site.set("/a/busy", std::vector<Answer>{{429, "wait", "text/plain", {{"Retry-After", "0"}}},
                                            {200, article_page("Busy", 70)}});
    site.set("/a/two", {200, article_page("Two", 70)});
    site.set("/a/three", {200, article_page("Three", 70)});
    site.set("/a/four", {200, article_page("Four", 70)});
    site.track_parallel("/f/");
    feed_urls = {site.url("/f/rss.xml"),   site.url("/f/atom.xml"),
                 site.url("/f/feed.json"), site.url("/f/page.html"),
                 site.url("/f/rss.xml"),   "https://127.0.0.1:" + site.url("/f/atom.xml").substr(17)};
  }
  std::string feeds_yaml() const {
    std::string y = "feeds:\n";
    for (const auto& u : feed_urls) {
      y += fmt::format("  - \"{}\"\n", u);
    }
    return y;
  }
};

constexpr const char* k_sources =
    "meta:\n  \"WWW.127.0.0.1\": {publisher: \"Fixture Pub\", country: \"NL\", confidence: hi}\n";

TEST(IngestCli, IngestRunPrintsItsLinesAndStoresEachArticleOnce) {
  FixtureFeeds f;
  Workspace ws;
  ws.dir.write("list.yaml", f.feeds_yaml());
  ws.dir.write("src.yaml", k_sources);
  const std::vector<std::string> args = {"ingest",   "--feeds",       "list.yaml", "--sources",
                                         "src.yaml", "--concurrency", "2"};
  RunResult r = ws.run(args);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string rss = f.site.url("/f/rss.xml");
  // Six listed feeds less one exact and one host/path duplicate leave four. In both cases the
  // later entry is the one reported as removed.
  const std::vector<std::string> dedupe = {
      "[feeds] loaded: 4 unique | dropped exact dupes: 1 | dropped host/path dupes: 1",
      "[feeds] exact duplicates removed:",
      "  - " + rss,
      "[feeds] host/path duplicates removed:",
      "  - " + f.feed_urls[5],
  };
  std::vector<std::string> err = command_lines(r.err);
  // Stops the test when there are too few lines, as the iterator ranges below would run past the
  // end.
  ASSERT_GE(err.size(), dedupe.size()) << r.err;
  // These lines are compared in order because they come before the concurrent fetching starts to
  // report.
  EXPECT_EQ(std::vector<std::string>(err.begin(), err.begin() + dedupe.size()), dedupe);
  // Three problems, none of which makes the exit status nonzero: a missing article, an entry
  // without a link and a page that is not a feed.
  EXPECT_EQ(sorted({err.begin() + dedupe.size(), err.end()}),
            sorted({fmt::format("[!] bad status: {} -> 404 Not Found", f.site.url("/a/missing")),
                    fmt::format("[!] entry without link in {}", rss),
                    fmt::format("[ingest-all] fetch_and_parse failed for {}: parse failed",
                                f.site.url("/f/page.html"))}))
      << r.err;

  std::vector<std::string> out = command_lines(r.out);
  // Six articles are One, Missing, Busy, Two, Three and Four. Missing counts although its page
  // gave a 404, because its row is stored with empty text.
  const std::vector<std::string> stats = {"[+] TI Stats (last 14 days, by ingestion time)",
                                          " - Articles ingested: 6",
                                          " - IOCs (from ingested articles): 2",
                                          "    \u2022 ip: 1",
                                          "    \u2022 sha256: 1",
                                          " - YARA rules: 0",
                                          " - SIGMA rules: 0",
                                          " - SNORT rules: 0"};
  ASSERT_GE(out.size(), stats.size()) << r.out;
  // Everything before the statistics block is one line for each feed that was read, in whatever
  // order they finished. The HTML page gets none.
  EXPECT_EQ(sorted({out.begin(), out.end() - stats.size()}),
            sorted({"[ingest-all] RSS Fixture", "[ingest-all] Atom Fixture", "[ingest-all] JSON Fixture"}))
      << r.out;
  // Types of equal count come in the database's order.
  EXPECT_EQ(sorted({out.end() - stats.size(), out.end()}), sorted(stats)) << r.out;
  // Sorting above hides where the heading stands, so its place at the top of the block is checked
  // separately.
  EXPECT_EQ(out[out.size() - stats.size()], stats[0]);

  // The bound comes from "--concurrency 2" in the arguments, measured over the feed paths only.
  EXPECT_LE(f.site.peak_parallel("/f/"), 2);
  // One request for the 429 and one for the article, with no further attempt after the success.
  EXPECT_EQ(f.site.hits("/a/busy"), 2);
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items"), 6);
  // Must equal the full row count: the publisher data applies to each article, including the one
  // stored without text.
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items WHERE source = 'Fixture Pub' AND country = 'NL' AND "
                      "confidence = 'High'"),
            6);
  // All rows of a run share one timestamp, however long the separate fetches took.
  EXPECT_EQ(ws.scalar("SELECT COUNT(DISTINCT first_seen_at) FROM items"), 1);
  // Finds the Atom entry whose only address was in its id.
  EXPECT_EQ(
      ws.scalar(fmt::format("SELECT COUNT(*) FROM items WHERE item_url = '{}'", f.site.url("/a/three"))), 1);
  // The join shows that the address is tied to the article that mentions it and not merely present
  // in the table.
  EXPECT_EQ(ws.scalar(fmt::format("SELECT COUNT(*) FROM iocs i JOIN items it ON it.id = i.item_id WHERE "
                                  "it.item_url = '{}' AND i.value = '185.220.101.4'",
                                  f.site.url("/a/one"))),
            1);

  // Second run: the 404 page now answers, the long article changed. Only the empty text is
  // replaced; no row is added.
  f.site.set("/a/missing", {200, article_page("Missing", 70)});
  f.site.set("/a/one", {200, article_page("One rewritten", 120)});
  // Read before the second run, since this is the text that must survive the rewritten page.
  const std::string one_before =
      ws.text(fmt::format("SELECT content FROM items WHERE item_url = '{}'", f.site.url("/a/one")));
  RunResult again = ws.run(args);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items"), 6);
  // Filling in the missing text must not give that row a time different from the others.
  EXPECT_EQ(ws.scalar("SELECT COUNT(DISTINCT first_seen_at) FROM items"), 1);
  EXPECT_EQ(ws.text(fmt::format("SELECT content FROM items WHERE item_url = '{}'", f.site.url("/a/one"))),
            one_before);
  // The word comes from the generated article body, so finding it shows that the page's text was
  // stored and not just its title.
  EXPECT_NE(ws.text(fmt::format("SELECT content FROM items WHERE item_url = '{}'", f.site.url("/a/missing")))
                .find("word69"),
            std::string::npos);
}

// Both processes read the same six feeds and write the same articles into one file, so they
// compete for each row. Neither may fail, and the result must look like that of a single run.
TEST(IngestCli, TwoIngestProcessesOnOneDatabaseLoseNothing) {
  IngestSite site;
  site.start();
  std::string yaml = "feeds:\n";
  for (int feed = 0; feed < 6; ++feed) {
    std::vector<RssItem> items;
    // Six feeds with six articles each give the 36 rows expected at the end. Each path contains
    // the feed and article number, so no URL occurs twice.
    for (int a = 0; a < 6; ++a) {
      std::string path = fmt::format("/a/{}/{}", feed, a);
      site.set(path, {200, article_page(path, 70)});
      items.push_back({path, site.url(path), "Mon, 29 Dec 2025 10:00:00 GMT"});
    }
    std::string feed_path = fmt::format("/f/{}.xml", feed);
    site.set(feed_path, {200, rss_feed(fmt::format("Feed {}", feed), items)});
    yaml += fmt::format("  - \"{}\"\n", site.url(feed_path));
  }
  Workspace ws;
  ws.dir.write("list.yaml", yaml);
  // The file exists with its schema (and in WAL mode) before the two runs start: two
  // connections switching a new file to WAL at the same moment fail at start-up, before ingest.
  {
    // The inner block closes this connection before the runs begin, so it can hold no lock against
    // them.
    auto conn = db::Database::open(ws.db.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::init_db(*conn));
  }
  RunResult results[2];
  std::thread runners[2];
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop may change it before the thread reads it.
    // Each thread writes only its own slot of results, so no lock is needed.
    runners[i] = std::thread([&, i] {
      results[i] = ws.run({"ingest", "--feeds", "list.yaml", "--concurrency", "4"});
    });
  }
  // The results may be read only after both joins.
  for (auto& t : runners) {
    t.join();
  }
  for (const auto& r : results) {
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // 36 and not 72: an article reached by both processes remains one row.
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items"), 36);
  // Catches a row that one process created without text and the other never filled.
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items WHERE length(content) > 0"), 36);
}

// The zone is a literal "GMT", so the argument must be in UTC. Whole seconds matter too: with a
// finer duration, %S would print a fraction that does not belong in this date form.
std::string rfc2822(std::chrono::sys_seconds t) {
  return date::format("%a, %d %b %Y %H:%M:%S GMT", t);
}

// The window runs from 72 hours before today's UTC midnight up to that midnight. With midnight at
// 21 March 00:00 it opens on 18 March 00:00. "In" then falls on 20 March 12:00 and is taken, while
// "Today" at 21 March 00:00:01 and "Old" on 11 March fall outside. An entry without a date is left
// out as well.
TEST(IngestCli, YesterdayOnlyTakesTheWindow) {
  IngestSite site;
  site.start();
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto today = std::chrono::floor<date::days>(now);
  site.set("/f/w.xml",
           {200, rss_feed("Window Fixture", {{"In", site.url("/a/in"), rfc2822(today - 24h + 12h)},
                                             {"Today", site.url("/a/today"), rfc2822(today + 1s)},
                                             {"Old", site.url("/a/old"), rfc2822(today - 24h * 10)},
                                             {"Undated", site.url("/a/undated"), ""}})});
  site.set("/a/in", {200, article_page("In", 70)});
  // The feed list goes in through the workspace itself here, as the command below names no list.
  Workspace ws(fmt::format("feeds:\n  - \"{}\"\n", site.url("/f/w.xml")));
  // The option stands before the command name, so this also checks that it is accepted in that
  // position.
  RunResult r = ws.run({"--concurrency", "1", "ingest-yesterday-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = command_lines(r.out);
  ASSERT_GE(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0], fmt::format("[ingest] window UTC(yesterday) \u2192 UTC: {} to {}",
                                date::format("%Y-%m-%d %H:%M:%S UTC", std::chrono::sys_seconds(today - 72h)),
                                date::format("%Y-%m-%d %H:%M:%S UTC", std::chrono::sys_seconds(today))));
  EXPECT_EQ(out[1], "[ingest] Window Fixture");
  EXPECT_EQ(out[2], "[+] TI Stats (last 14 days, by ingestion time)");
  // The log holds the feed and one article, which shows that entries outside the window are not
  // even requested.
  EXPECT_EQ(site.log(), (std::vector<std::string>{"/f/w.xml", "/a/in"}));
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items"), 1);
}

// Four commands run one after another on the same database, so the row count at the end covers
// them all.
TEST(IngestCli, SingleFeedSinglePageAndPdfLines) {
  IngestSite site;
  site.start();
  // No answer is registered for /a/gone, so it gives a 404. Both entries have an empty date, which
  // does not keep this command from taking them.
  site.set("/f/one.xml", {200, rss_feed("Single Fixture", {{"Post", site.url("/a/post"), ""},
                                                           {"Gone", site.url("/a/gone"), ""}})});
  site.set("/a/post", {200, article_page("Post Title", 70)});
  // Starts like a PDF but has no usable content, so the download succeeds and the text extraction
  // fails.
  site.set("/r/report.pdf", {200, "%PDF-1.4 broken", "application/pdf"});
  site.set("/r/q3.pdf",
           {200, make_pdf("Payload served from 45.83.64.1 in the third quarter."), "application/pdf"});
  Workspace ws;

  RunResult feed = ws.run({"ingest-single-feed", site.url("/f/one.xml")});
  EXPECT_EQ(feed.status, 0) << feed.err;
  EXPECT_EQ(command_lines(feed.out), std::vector<std::string>{"[+] Ingested: Single Fixture"});
  // A failed article is reported twice and skipped, and no row is kept for it, unlike the run over
  // a whole feed list, which stores one with empty text. The status line repeats the URL, hence
  // the {0} used twice.
  EXPECT_EQ(command_lines(feed.err),
            (std::vector<std::string>{
                fmt::format("[!] bad status: {0} -> HTTP status client error (404 Not Found) for url ({0})",
                            site.url("/a/gone")),
                fmt::format("[!] empty html, skipping: {}", site.url("/a/gone"))}));

  // The feed above has already stored this page. Ingesting it again prints its line but adds no
  // second row.
  RunResult page = ws.run({"ingest-single", site.url("/a/post"), "Analyst Pick"});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(command_lines(page.out),
            std::vector<std::string>{fmt::format(
                "[ingest:url] source='Analyst Pick' url={} title='Post Title'", site.url("/a/post"))});

  RunResult good = ws.run({"ingest-pdf-url", "--url", site.url("/r/q3.pdf"), "--source", "Quarterly"});
  EXPECT_EQ(good.status, 0) << good.err;
  // The printed line contains the row's id, so it is read from the database and not assumed.
  const int64_t pdf_id =
      ws.scalar(fmt::format("SELECT id FROM items WHERE item_url = '{}'", site.url("/r/q3.pdf")));
  EXPECT_EQ(command_lines(good.out), std::vector<std::string>{fmt::format(
                                         "[ingest:pdf] item_id={} extracted_rules=0 extracted_iocs=1 url={}",
                                         pdf_id, site.url("/r/q3.pdf"))});
  // Joined into one string to check three columns with one query; a NULL in any of them would make
  // the whole result NULL. The source URL is the site's root without the port, and the title is
  // the file name.
  EXPECT_EQ(ws.text(fmt::format("SELECT source || '|' || source_url || '|' || title FROM items WHERE id = {}",
                                pdf_id)),
            "Quarterly|http://127.0.0.1/|q3.pdf");

  RunResult pdf = ws.run({"ingest-pdf-url", "--url", site.url("/r/report.pdf")});
  EXPECT_EQ(pdf.status, 1);
  // A failure leaves standard output empty, so a caller that reads it never sees half a result.
  EXPECT_EQ(pdf.out, "");
  std::vector<std::string> pdf_err = command_lines(pdf.err);
  ASSERT_GE(pdf_err.size(), 3u) << pdf.err;
  // Only the first three lines are fixed; the cause that follows is left unchecked.
  EXPECT_EQ(std::vector<std::string>(pdf_err.begin(), pdf_err.begin() + 3),
            (std::vector<std::string>{"Error: pdf_extract failed", "", "Caused by:"}));
  EXPECT_EQ(ws.scalar("SELECT COUNT(*) FROM items"), 2);  // the page and the report
}

// `list` and `stats --days N` as the program prints them, byte for byte.
TEST(IngestCli, ListAndStatsGolden) {
  Workspace ws;
  {
    auto conn = db::Database::open(ws.db.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::init_db(*conn));
    // Publication dates lie far in the future and are printed as stored, so the table's bytes do
    // not depend on the day of the run. The first-seen times are relative to now, because the
    // statistics count back from the current time.
    ASSERT_TRUE(conn->exec(
        "INSERT INTO items(id, source, source_url, item_url, title, author, published_at, first_seen_at, "
        "is_junk, country, confidence) VALUES "
        "(1,'Fixture Pub','f','https://a.test/1','Loader','Ann','2999-01-01T00:00:00+00:00',datetime('now'),0,"
        "'NL','High'),"
        "(2,'Feed','f','https://a.test/2',NULL,NULL,NULL,datetime('now','-1 hours'),0,'',NULL),"
        "(3,'Junk','f','https://a.test/3','J',NULL,NULL,datetime('now'),1,'',NULL),"
        "(4,'Old','f','https://a.test/4','O',NULL,'2998-12-31T00:00:00+00:00',datetime('now','-5 days'),0,'',"
        "'Low');"
        "INSERT INTO iocs(item_id, type, value) VALUES (1,'ip','185.220.101.4'),(2,'ip','45.83.64.1'),"
        "(1,'md5','d41d8cd98f00b204e9800998ecf8427e'),(3,'ip','10.0.0.1'),(4,'sha1','x');"
        "INSERT INTO artifacts(item_id, kind, content) VALUES (1,'yara','r'),(1,'sigma','s1'),(2,'sigma','s2'),"
        "(2,'suricata','q'),(3,'snort','junk'),(4,'snort','old');"));
  }
  // Ordered by publication date, newest first: items 1 and 4 fill the limit of two, ahead of item
  // 2, which has no date.
  RunResult list = ws.run({"list", "--limit", "2"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The first column counts printed rows and is not the id: item 4 appears as 2. Missing values
  // leave an empty cell, and each column is as wide as its longest entry.
  EXPECT_EQ(list.out,
            "┌──────┬────────┬─────────────┬────────┬───────────────────────────┬────────────┬─────────┬──────────"
            "────────┐\n"
            "│ S.no ┆ Name   ┆ Publisher   ┆ Author ┆ Time                      ┆ Confidence ┆ Country ┆ URL      "
            "        │\n"
            "╞══════╪════════╪═════════════╪════════╪═══════════════════════════╪════════════╪═════════╪══════════"
            "════════╡\n"
            "│ 1    ┆ Loader ┆ Fixture Pub ┆ Ann    ┆ 2999-01-01T00:00:00+00:00 ┆ High       ┆ NL      ┆ https://a"
            ".test/1 │\n"
            "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌"
            "╌╌╌╌╌╌╌╌┤\n"
            "│ 2    ┆ O      ┆ Old         ┆        ┆ 2998-12-31T00:00:00+00:00 ┆ Low        ┆         ┆ https://a"
            ".test/4 │\n"
            "└──────┴────────┴─────────────┴────────┴───────────────────────────┴────────────┴─────────┴──────────"
            "────────┘\n");

  // Three days leave out item 4, seen five days ago, and item 3 is junk. Items 1 and 2 remain,
  // with two addresses and one MD5 between them. The suricata artifact of item 2 adds to none of
  // the rule lines.
  RunResult stats = ws.run({"stats", "--days", "3"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(stats.out,
            "[+] TI Stats (last 3 days, by ingestion time)\n"
            " - Articles ingested: 2\n"
            " - IOCs (from ingested articles): 3\n"
            "    \u2022 ip: 2\n"
            "    \u2022 md5: 1\n"
            " - YARA rules: 1\n"
            " - SIGMA rules: 2\n"
            " - SNORT rules: 0\n");
  // Seven days and the junk flag bring in all four items. Item 3 adds an address and a snort rule,
  // item 4 a sha1 value and the second snort rule.
  RunResult junk = ws.run({"stats", "--days", "7", "--include-junk"});
  ASSERT_EQ(junk.status, 0) << junk.err;
  EXPECT_EQ(junk.out,
            "[+] TI Stats (last 7 days, by ingestion time)\n"
            " - Articles ingested: 4\n"
            " - IOCs (from ingested articles): 5\n"
            "    \u2022 ip: 3\n"
            "    \u2022 md5: 1\n"
            "    \u2022 sha1: 1\n"
            " - YARA rules: 1\n"
            " - SIGMA rules: 2\n"
            " - SNORT rules: 2\n");
}

}  // namespace
}  // namespace vt::test
