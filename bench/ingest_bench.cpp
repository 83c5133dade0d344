// Feed ingestion end to end with the whole per-item chain: 50 feeds of 20 or 40 articles each
// from a loopback server at concurrency 8, into a fresh database per run. The articles are
// report prose, and with host_prose=1 also a paragraph naming processes, command lines,
// registry keys and tasks (some twenty behaviours per article). Reports items per second and
// the peak resident memory of each run (the high-water mark is reset before it), so the two
// article counts show whether memory grows with the number of items.

#include "bench/behaviour_text.hpp"
#include "engine/feeds/ingest_driver.hpp"
#include "engine/net/http.hpp"
#include "tests/support/fixture_server.hpp"
#include "tests/support/html_escape.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int k_feeds = 50;
constexpr int k_max_articles = 40;
constexpr size_t k_concurrency = 8;

// Host-behaviour prose for the analyses: processes, command lines, registry keys, tasks.
std::string article_html(int feed, int n, bool host_prose) {
  std::string prose;
  for (int p = 0; p < 12; ++p) {
    prose += fmt::format(
        "<p>Paragraph {} of report {}-{}: the operators staged a loader that contacted 185.220.{}.{} over "
        "HTTPS, "
        "dropped a second stage and moved laterally with stolen credentials before the defenders noticed "
        "the beaconing pattern in their proxy logs.</p>",
        p, feed, n, feed % 250, n % 250);
  }
  if (host_prose) {
    prose += "<p>" +
             vt::test::escape_html(vt::bench::host_report(1500, static_cast<uint64_t>(feed * 1000 + n))) +
             "</p>";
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
      const int articles = m_articles;
      for (int n = 0; n < articles; ++n) {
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
    m_server.server().Get(R"(/a/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(article_html(std::stoi(req.matches[1]), std::stoi(req.matches[2]), m_host_prose),
                      "text/html; charset=utf-8");
    });
    m_server.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
    m_server.start();
  }
  void set_articles(int n) { m_articles = n; }
  void set_host_prose(bool on) { m_host_prose = on; }
  std::vector<std::string> feed_urls() const {
    std::vector<std::string> urls;
    for (int f = 0; f < k_feeds; ++f) {
      urls.push_back(m_server.url(fmt::format("/feed/{}.xml", f)));
    }
    return urls;
  }

 private:
  vt::test::FixtureServer m_server;
  std::atomic<int> m_articles{20};
  std::atomic<bool> m_host_prose{false};
};

// Resets the process's resident-memory high-water mark; the next reading covers what follows.
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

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
  const int articles = static_cast<int>(state.range(0));
  site.set_articles(std::min(articles, k_max_articles));
  site.set_host_prose(state.range(1) != 0);
  const auto urls = site.feed_urls();
  reset_peak_rss();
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
    items += k_feeds * articles;
  }
  std::filesystem::remove_all(dir);
  state.counters["items_per_s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_IngestFeeds)
    ->ArgNames({"articles_per_feed", "host_prose"})
    ->ArgsProduct({{20, 40}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
