/*
 * Tests how run_feed_ingest spreads feeds over a limited number of parallel tasks and what it
 * reports at the end. Slow local feeds make the overlap measurable at the site, while the request
 * log, the captured stdout and the database show order, output and stored items. The last test
 * calls run_feed_tasks directly with plain strings, so that failing tasks can be checked without
 * network or database.
 */
#include "engine/feeds/ingest_driver.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace vt::feeds {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<net::HttpClient> test_client() {
  net::HttpClientConfig config;
  config.user_agent = "vorne-ingest-test";
  // Far above the 60 ms by which the feeds are delayed, so the slow answers do not run into the
  // timeout.
  config.timeout = 5s;
  return *net::HttpClient::create(std::move(config));
}

// Feeds /feed/0.xml ... each answering slowly with one article of its own.
std::vector<std::string> slow_feeds(test::IngestSite& site, int count, std::chrono::milliseconds delay) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    std::string article = fmt::format("/a/{}", i);
    // Only the feed answers late; its article is served without a delay.
    site.set(fmt::format("/feed/{}.xml", i),
             {200,
              test::rss_feed(fmt::format("Feed {}", i), {{"Post", site.url(article), ""}}),
              "application/rss+xml",
              {},
              delay});
    site.set(article, {200, test::article_page("Post", 70)});
    urls.push_back(site.url(fmt::format("/feed/{}.xml", i)));
  }
  // Counts simultaneous requests under this prefix only, so article requests do not raise the
  // peak.
  site.track_parallel("/feed/");
  return urls;
}

TEST(IngestDriver, BoundsParallelFeedsAndSharesOneIngestTime) {
  struct Case {
    size_t concurrency;
    int want_peak;
  };
  // Pairs of limit and expected peak. A limit of 0 behaves like 1, so the run does not stall.
  for (const Case c : {Case{2, 2}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.concurrency);
    test::IngestSite site;
    site.start();
    // Six feeds at 60 ms each outnumber the limit of 2, and the delay keeps one request open while
    // the next starts; the peak can then reach the limit and would exceed it if the bound failed.
    auto urls = slow_feeds(site, 6, 60ms);
    test::TestDb tdb;
    test::TestClock clock(utc_now());  // the statistics count the last 14 days of real time
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_feed_ingest(tdb.path(), urls, c.concurrency, test_client(), {}, clock));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(site.peak_parallel("/feed/"), c.want_peak);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NE(out.find(fmt::format("[ingest-all] Feed {}\n", i)), std::string::npos) << out;
    }
    EXPECT_NE(out.find("[+] TI Stats (last 14 days, by ingestion time)\n - Articles ingested: 6\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 6);
    // A single distinct value means the six items carry the same ingest time, although their feeds
    // were answered at different moments.
    EXPECT_EQ(tdb.scalar("SELECT COUNT(DISTINCT first_seen_at) FROM items"), 1);
    if (c.concurrency <= 1) {
      // One at a time: feeds in list order, each feed's article before the next feed.
      std::vector<std::string> want;
      // Builds /feed/0.xml, /a/0, /feed/1.xml, /a/1 and so on, twelve requests in total.
      for (int i = 0; i < 6; ++i) {
        want.push_back(fmt::format("/feed/{}.xml", i));
        want.push_back(fmt::format("/a/{}", i));
      }
      EXPECT_EQ(site.log(), want);
    }
  }
}

TEST(IngestDriver, EmptyFeedListStillPrintsTheStatistics) {
  test::TestDb tdb;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(run_feed_ingest(tdb.path(), {}, 8, test_client(), {}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[+] TI Stats (last 14 days, by ingestion time)\n - Articles ingested: 0\n"
            " - IOCs (from ingested articles): 0\n - YARA rules: 0\n - SIGMA rules: 0\n - SNORT rules: 0\n");
}

TEST(IngestDriver, UnusableDatabaseAtTheEndIsTheError) {
  // With no feeds there is nothing to fetch, so the error comes from opening a database in a
  // directory that does not exist.
  auto r = run_feed_ingest("/nonexistent-dir/x/ti.db", {}, 2, test_client(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unable to open database file");
}

TEST(IngestDriver, ATaskThatThrowsStopsNeitherTheOthersNorThePermits) {
  // Atomic because up to two tasks may increment it at the same time.
  std::atomic<int> ran{0};
  std::shared_ptr<Semaphore> seen_semaphore;
  // Two failing tasks match the limit of 2: if a throw kept its permit, both would be gone after
  // the second boom and e could not run.
  std::vector<std::string> urls = {"a", "boom", "c", "boom", "e"};
  run_feed_tasks(
      urls, 2,
      [&](std::string url, Semaphore::Permit permit) {
        // The permit is moved into the task's input and so lives as long as that input does, also
        // when the task throws.
        return FeedTaskInput{std::move(url), "", std::move(permit), nullptr, {}, Timestamp{}, nullptr};
      },
      [&](FeedTaskInput input) {
        if (input.feed_url == "boom") {
          throw std::runtime_error("task failure");
        }
        ++ran;
      });
  // Counts a, c and e. Reading the value here relies on run_feed_tasks returning only after its
  // tasks have ended.
  EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace vt::feeds
