// Feed ingestion end to end: 50 feeds of 20 articles each from a loopback server at
// concurrency 8, into a fresh database per run. Reports items per second and the process's
// peak resident memory.

#include "engine/feeds/ingest_driver.hpp"
#include "engine/net/http.hpp"
#include "tests/support/fixture_server.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int k_feeds = 50;
constexpr int k_articles = 20;
constexpr size_t k_concurrency = 8;

std::string article_html(int feed, int n) {
  std::string prose;
  for (int p = 0; p < 12; ++p) {
    prose += fmt::format(
        "<p>Paragraph {} of report {}-{}: the operators staged a loader that contacted 185.220.{}.{} over "
        "HTTPS, "
        "dropped a second stage and moved laterally with stolen credentials before the defenders noticed "
        "the beaconing pattern in their proxy logs.</p>",
        p, feed, n, feed % 250, n % 250);
  }
  return fmt::format(
      "<!DOCTYPE html><html><head><title>Report {0}-{1}</title></head><body><nav>Home | News</nav>"
      "<article><h1>Report {0}-{1}</h1>{2}</article><footer>Copyright</footer></body></html>",
      feed, n, prose);
}

class Site {
 public:
  Site() {
    m_server.server().Get(R"(/feed/(\d+)\.xml)", [this](const httplib::Request& req, httplib::Response& res) {
      int feed = std::stoi(req.matches[1]);
      std::string items;
      for (int n = 0; n < k_articles; ++n) {
        items += fmt::format(
            "<item><title>Report {0}-{1}</title><link>{2}</link>"
            "<pubDate>Mon, 29 Dec 2025 10:00:00 GMT</pubDate></item>",
            feed, n, m_server.url(fmt::format("/a/{}/{}", feed, n)));
      }
      res.set_content(
          fmt::format("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed {}</title>{}"
                      "</channel></rss>",
                      feed, items),
          "application/rss+xml");
    });
    m_server.server().Get(R"(/a/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(article_html(std::stoi(req.matches[1]), std::stoi(req.matches[2])),
                      "text/html; charset=utf-8");
    });
    m_server.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
    m_server.start();
  }
  std::vector<std::string> feed_urls() const {
    std::vector<std::string> urls;
    for (int f = 0; f < k_feeds; ++f) {
      urls.push_back(m_server.url(fmt::format("/feed/{}.xml", f)));
    }
    return urls;
  }

 private:
  vt::test::FixtureServer m_server;
};

// The tasks print a line per feed and the statistics; keep them out of the report.
class QuietStdout {
 public:
  QuietStdout() : m_saved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
};

void BM_IngestFeeds(benchmark::State& state) {
  static Site site;
  const auto urls = site.feed_urls();
  // Uncompressed answers: the fixture's brotli encoder would otherwise cost more than the ingest.
  auto client = *vt::net::HttpClient::create({.user_agent = "vorne-ingest-bench",
                                              .timeout = std::chrono::milliseconds(30000),
                                              .default_headers = {{"Accept-Encoding", "identity"}}});
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("vt-ingest-bench-{}", getpid());
  int64_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "ti.db").string();
    state.ResumeTiming();
    {
      QuietStdout quiet;
      auto r = vt::feeds::run_feed_ingest(db, urls, k_concurrency, client, {});
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        break;
      }
    }
    items += k_feeds * k_articles;
  }
  std::filesystem::remove_all(dir);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["items_per_s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_IngestFeeds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
