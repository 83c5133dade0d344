/*
 * Times parse_feed on one RSS 2.0 and one Atom document, both built in memory with the same number
 * of entries. The builders mix entities, CDATA, escaped HTML, namespaces and several date forms,
 * so the parser's less direct paths are part of the cost. Both documents go through one timing
 * function, which rejects a result with the wrong entry count and reports entries and bytes per
 * second.
 */
#include "engine/net/feed.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

// Shared by the builders, the check in run and the item rate, so changing it keeps them in step.
// At 1,500 filler bytes an entry, the bodies alone come to 750,000 bytes.
constexpr int k_entries = 500;

std::string make_rss() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<channel><title>Bench &amp; Feed</title>";
  for (int i = 0; i < k_entries; ++i) {
    // The remainders keep generated values valid: the last address part stays at or below 249 and
    // the minute below 60, so entry 61 is dated 14:01.
    xml += fmt::format(
        "<item><title>Campaign {0} targets &lt;sector&gt; &nbsp;networks</title>"
        "<link>https://bench.example/posts/{0}</link><guid isPermaLink=\"false\">bench-{0}</guid>"
        "<description><![CDATA[<p>Summary of report {0} with 198.51.100.{1} and a hash.</p>]]></description>"
        "<content:encoded><![CDATA[<p>{2}</p>]]></content:encoded><dc:creator>Analyst {1}</dc:creator>"
        "<pubDate>Tue, 05 Mar 2024 14:{3:02}:00 +0100</pubDate></item>",
        i, i % 250, std::string(1500, 'x'), i % 60);
  }
  return xml + "</channel></rss>";
}

std::string make_atom() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed "
      "xmlns=\"http://www.w3.org/2005/Atom\"><title>Bench</title>";
  for (int i = 0; i < k_entries; ++i) {
    xml += fmt::format(
        "<entry><title>Entry {0}</title><id>urn:bench:{0}</id>"
        "<link rel=\"alternate\" type=\"text/html\" href=\"https://bench.example/e/{0}\"/>"
        "<published>2024-04-01T08:{1:02}:00Z</published><updated>2024-04-02T12:00:00.5+02:00</updated>"
        "<author><name>Author {0}</name></author><summary>Short summary {0}</summary>"
        "<content type=\"html\">&lt;p&gt;{2}&lt;/p&gt;</content></entry>",
        i, i % 60, std::string(1500, 'y'));
  }
  return xml + "</feed>";
}

void run(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    auto feed = vt::net::parse_feed(doc);
    if (!feed || feed->entries.size() != k_entries) {
      // The library expects the loop to be left after SkipWithError, hence the break.
      state.SkipWithError("feed did not parse");
      break;
    }
    benchmark::DoNotOptimize(feed);
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_ParseRss500(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; static
  // builds the document once.
  static const std::string doc = make_rss();
  run(state, doc);
}
void BM_ParseAtom500(benchmark::State& state) {
  static const std::string doc = make_atom();
  run(state, doc);
}

BENCHMARK(BM_ParseRss500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAtom500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
