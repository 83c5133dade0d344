/*
 * Runs the feed ingest end to end against a locally served site and then checks by SQL counts what
 * was stored for the articles. A test starts an IngestSite, registers article pages, publishes a
 * feed that links to them, and calls run_feed_ingest on the path of a new TestDb while stdout is
 * captured. The queries address items by id, so they rely on ids starting at 1 and, in the second
 * test, on items being stored in feed order. One test covers a repeated run over the same
 * database, the other covers very large and binary articles.
 */
#include "engine/feeds/ingest_driver.hpp"
#include "engine/net/http.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vt::feeds {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<net::HttpClient> test_client() { return test::loopback_client(20s); }

// A report page with material for every analysis of the chain.
std::string report_page(int n) {
  // Adding 1000 to n makes the number four digits wide and different per page: n = 0 gives
  // CVE-2024-1000, rule Report_1000 and the string stage1000. The doubled braces are fmt's escape
  // for the literal braces of the rule.
  const char* actors[] = {"APT29", "FIN7", "Lazarus"};
  const char* families[] = {"Emotet", "QakBot", "IcedID"};
  return fmt::format(
      "<!DOCTYPE html><html><head><title>Report {0}</title></head><body><article><h1>Report {0}</h1>"
      "<p>{1} exploited CVE-2024-{0:04} to deliver {2} through a phishing email.</p>"
      "<p>The malware creates a scheduled task that runs every hour for persistence.</p>"
      "<p>The loader then started PowerShell.exe with a hidden window to fetch the payload.</p>"
      "<p>rule Report_{0} {{ strings: $a = \"stage{0}\" condition: $a }}</p>"
      "</article></body></html>",
      n + 1000, actors[n % 3], families[n % 3]);
}

// Holds row counts in the order of k_tables. The defaulted comparison compares the whole vector,
// so two snapshots can be checked with one EXPECT_EQ.
struct TableCounts {
  std::vector<int64_t> rows;
  bool operator==(const TableCounts&) const = default;
};

const char* const k_tables[] = {
    "items",     "iocs",      "item_observables", "item_behaviors", "item_attack_flows",
    "item_tags", "item_cves", "item_malware",     "artifacts",      "tags"};

TableCounts counts(test::TestDb& tdb) {
  TableCounts c;
  for (const char* t : k_tables) {
    c.rows.push_back(tdb.scalar(fmt::format("SELECT COUNT(*) FROM {}", t)));
  }
  return c;
}

TEST(IngestAnalyses, EveryStoredItemIsAnalysedOnceAndARerunAddsNothing) {
  test::IngestSite site;
  site.start();
  std::vector<test::RssItem> entries;
  for (int n = 0; n < 3; ++n) {
    const std::string path = fmt::format("/r/{}", n);
    site.set(path, {200, report_page(n)});
    entries.push_back({fmt::format("Report {}", n), site.url(path), ""});
  }
  site.set("/feed.xml", {200, test::rss_feed("Reports", entries), "application/rss+xml"});
  test::TestDb tdb;
  test::TestClock clock(utc_now());
  const std::vector<std::string> feeds{site.url("/feed.xml")};

  testing::internal::CaptureStdout();
  ASSERT_TRUE(run_feed_ingest(tdb.path(), feeds, 2, test_client(), {}, clock));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 3);
  for (int64_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    // The SQL arrives as a run-time string, which fmt accepts as a format only through
    // fmt::runtime; its {} is filled with the item id of this round.
    auto has = [&](const std::string& sql) { return tdb.scalar(fmt::format(fmt::runtime(sql), id)); };
    EXPECT_GT(has("SELECT COUNT(*) FROM item_observables WHERE item_id = {}"), 0);
    EXPECT_GT(has("SELECT COUNT(*) FROM item_behaviors WHERE item_id = {}"), 0);
    EXPECT_EQ(
        has("SELECT COUNT(*) FROM item_attack_flows WHERE item_id = {} AND source = 'generated_text_v2'"), 1);
    // A page names a single actor, so exactly one tag of that kind is expected per item.
    EXPECT_EQ(
        has("SELECT COUNT(*) FROM item_tags JOIN tags ON tags.id = tag_id WHERE item_id = {} AND kind = "
            "'actor'"),
        1);
    // The underscore matches one character, which covers the three numbers in use, CVE-2024-1000
    // to CVE-2024-1002.
    EXPECT_EQ(has("SELECT COUNT(*) FROM item_cves WHERE item_id = {} AND cve LIKE 'CVE-2024-100_'"), 1);
    EXPECT_EQ(has("SELECT COUNT(*) FROM item_malware WHERE item_id = {}"), 1);
    EXPECT_EQ(has("SELECT COUNT(*) FROM artifacts WHERE item_id = {} AND kind = 'yara'"), 1);
    EXPECT_NE(out.find(fmt::format("[rules] item_id={} added=1\n", id)), std::string::npos) << out;
  }
  const TableCounts first = counts(tdb);

  // Same feed and same database again: no rule line may be printed, and the counts must equal the
  // first snapshot, so a duplicate row in one of the listed tables fails the test.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(run_feed_ingest(tdb.path(), feeds, 2, test_client(), {}, clock));
  const std::string again = testing::internal::GetCapturedStdout();
  EXPECT_EQ(again.find("[rules]"), std::string::npos) << again;
  EXPECT_EQ(counts(tdb), first);
}

// Hostile articles ahead of a plain one: each is stored and analysed, and the last entry of
// the feed still gets its analyses (bench/behaviours_bench runs them at full size).
TEST(IngestAnalyses, HostileArticlesDoNotStopTheFeed) {
  // Grows one paragraph without line breaks to at least 262144 bytes (256 << 10). The current size
  // is written into the sentences, so the repeats are not identical.
  std::string one_line = "<p>";
  while (one_line.size() < (256 << 10)) {
    one_line += "The malware creates a scheduled task that runs every hour for persistence on host ";
    one_line += std::to_string(one_line.size()) + " and the loader started PowerShell.exe quietly; ";
  }
  one_line += "</p>";
  // The fixed seed yields the same bytes on each run, so a failure can be reproduced.
  std::mt19937 rng(3);
  std::string binary = "<p>";
  for (int i = 0; i < (256 << 10); ++i) {
    char c = static_cast<char>(rng() % 256);
    // Random bytes include NUL and invalid UTF-8. Only '<' and '&' are replaced, so the noise
    // cannot open a tag or an entity and stays text inside the paragraph.
    binary += c == '<' || c == '&' ? 'x' : c;
  }
  binary += "</p>";
  std::string paths = "<pre>";
  for (int i = 0; i < 2000; ++i) {
    paths += fmt::format("C:\\Windows\\System32\\tasks\\run_set_file_{}.dll\n", i);
  }
  paths += "</pre>";
  // This order decides the ids used below: 1 is the long line, 2 the binary page, 3 the path list,
  // and the plain report added after them is 4.
  const std::string pages[] = {one_line, binary, paths};

  test::IngestSite site;
  site.start();
  std::vector<test::RssItem> entries;
  for (int n = 0; n < 3; ++n) {
    const std::string path = fmt::format("/h/{}", n);
    site.set(path, {200, "<!DOCTYPE html><html><body><article>" + pages[n] + "</article></body></html>"});
    entries.push_back({fmt::format("Hostile {}", n), site.url(path), ""});
  }
  site.set("/r/0", {200, report_page(0)});
  entries.push_back({"Report 0", site.url("/r/0"), ""});
  site.set("/feed.xml", {200, test::rss_feed("Hostile", entries), "application/rss+xml"});
  test::TestDb tdb;
  test::TestClock clock(utc_now());

  testing::internal::CaptureStdout();
  ASSERT_TRUE(run_feed_ingest(tdb.path(), {site.url("/feed.xml")}, 1, test_client(), {}, clock));
  // The text is not needed, but the capture has to be ended before another one can begin.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 4);
  EXPECT_GT(tdb.scalar("SELECT COUNT(*) FROM item_behaviors WHERE item_id = 1"), 0);
  EXPECT_GT(tdb.scalar("SELECT COUNT(*) FROM item_observables WHERE item_id = 3"), 0);
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM item_attack_flows WHERE item_id = 4"), 1);
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM artifacts WHERE item_id = 4"), 1);
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM item_cves WHERE item_id = 4"), 1);
}

}  // namespace
}  // namespace vt::feeds
