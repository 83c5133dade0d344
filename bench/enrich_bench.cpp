// Enrichment: reading VirusTotal and URLhaus answers of 100 KB, 1 MB and 10 MB in hostile
// shapes (cost must grow linearly), and enrich-iocs passes over 1,000 pending indicators
// against loopback stand-ins on the test clock (the 16-second pauses are counted, not waited).
#include "engine/enrich/enrich_pass.hpp"
#include "engine/enrich/urlhaus_answer.hpp"
#include "engine/enrich/urlhaus_provider.hpp"
#include "engine/enrich/vt_provider.hpp"
#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "tests/enrich/mock_services.hpp"
#include "tests/support/test_clock.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using vt::enrich::EnrichOutcome;

// Hostile answer shapes, each of about `size` bytes.
enum class Shape { names, nested, escapes, keys };

// [[[...]],[[...]],...]: blocks 120 deep, side by side.
std::string nested_runs(size_t size) {
  // A block is 240 bytes, 241 with its comma. For a size of 100,000 the loop stops at 415 blocks,
  // 100,015 bytes before the closing bracket. Whole blocks are added, so the brackets always
  // balance.
  const std::string block = std::string(120, '[') + std::string(120, ']');
  std::string out = "[" + block;
  while (out.size() < size) {
    out += "," + block;
  }
  return out + "]";
}

// The member names each shape fills, per service.
struct Names {
  // The four fields serve the shapes names, nested, escapes and keys in that order. vt_answer and
  // urlhaus_answer fill them by position, so a reordering here must be made there too.
  const char* list;
  const char* nest;
  const char* text;
  const char* map;
};

// Members of about `size` bytes, each followed by ", ".
std::string filler(Shape shape, size_t size, const Names& names) {
  std::string out;
  switch (shape) {
    case Shape::names:  // one huge list of texts, as file answers carry names
      out = fmt::format("\"{}\": [", names.list);
      while (out.size() < size) {
        out += "\"sample-" + std::to_string(out.size()) + ".exe\", ";
      }
      // The loop leaves a trailing comma, which JSON forbids before a closing bracket; a last
      // element without one keeps the list valid. The "z" member does the same for the keys shape.
      return out + "\"last\"], ";
    case Shape::nested:
      return fmt::format("\"{}\": {}, ", names.nest, nested_runs(size));
    case Shape::escapes:  // one long string of escapes
      out = fmt::format("\"{}\": \"", names.text);
      while (out.size() < size) {
        // One unit is 10 bytes of JSON that decode to three characters: an accented letter, a line
        // feed and a quote. Adding whole units means the string cannot end inside an escape.
        out += "\\u00e9\\n\\\"";
      }
      return out + "\", ";
    case Shape::keys:  // many members, many of them repeated
      out = fmt::format("\"{}\": {{", names.map);
      for (size_t n = 0; out.size() < size; ++n) {
        // Names wrap after 5,000, so n = 5003 writes "k3" again with the value 5003. The first
        // 5,000 members take about 73 KB, so even the 100 KB answer contains repeats.
        out += fmt::format("\"k{}\": {}, ", n % 5000, n);
      }
      return out + "\"z\": 0}, ";
  }
  return out;
}

std::string vt_answer(Shape shape, size_t size) {
  // The filler comes first, so the ordinary members stand behind the whole bulk of the text. It
  // ends in ", ", which is why they can follow directly. The last four braces close the stats,
  // attributes, data and outer objects.
  return "{\"data\": {\"attributes\": {" + filler(shape, size, {"names", "deep", "text", "tags"}) +
         "\"first_submission_date\": 1589913222, \"last_analysis_stats\": {\"malicious\": 3, \"suspicious\": "
         "2}}}}";
}

std::string urlhaus_answer(Shape shape, size_t size) {
  return "{" + filler(shape, size, {"tags", "payloads", "threat", "blacklists"}) +
         "\"query_status\": \"ok\", \"url_status\": \"online\", \"date_added\": \"2024-01-02\"}";
}

// Unlike assert, this still acts when NDEBUG is defined, so an optimised benchmark cannot go on
// timing a failed call.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "unexpected outcome: %s\n", what);
    std::abort();
  }
}

void BM_VtAnswer(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string body = vt_answer(shape, static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    EnrichOutcome o = vt::enrich::read_vt_answer("sha256", body);
    // A refusal could return early and look fast, so the outcome must be a result for the time to
    // count.
    check(std::holds_alternative<vt::enrich::EnrichResult>(o), "vt answer");
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_UrlhausAnswer(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string body = urlhaus_answer(shape, static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    auto r = vt::enrich::decode_url_resp(body);
    check(r.has_value(), "urlhaus answer");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Shapes are passed as the numbers 0 to 3 and cast back to Shape, so the loop bound must follow
// the enum. Four shapes at three sizes give 12 runs per benchmark.
void answer_sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 4; ++shape) {
    for (int64_t size : {100'000, 1'000'000, 10'000'000}) {
      b->Args({shape, size});
    }
  }
}

// Passes until nothing is pending: 1,000 indicators, 70 per pass, both services answering.
void BM_EnrichThousand(benchmark::State& state) {
  vt::test::MockVirusTotal vt;
  vt::test::MockUrlhaus uh;
  vt::test::ScopedEnv env{{"VT_API_KEY", "bench-vt"},
                          {"URLHAUS_AUTH_KEY", "bench-uh"},
                          {"VORNE_VT_BASE", vt.base()},
                          {"URLHAUS_BASE", uh.base()}};
  for (int n = 0; n < 1000; ++n) {
    const std::string value = fmt::format("{:064x}", n);
    vt.reply(value, vt::test::MockVirusTotal::file(n % 9, n % 2));
    uh.reply(value, vt::test::MockUrlhaus::payload_ok("\"2019-01-01 00:00:00\""));
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("vorne-enrich-bench-{}", ::getpid());
  int64_t paused_seconds = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs indicators that are still pending, so it starts from an empty
    // directory. The previous db went out of scope with its iteration.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto db = vt::db::Database::open((dir / "ti.db").string());
    check(db && vt::db::init_db(*db), "database");
    // In a new database the first item gets id 1, which the indicator rows refer to. A single
    // transaction avoids a commit per row.
    std::string sql =
        "BEGIN; INSERT INTO items(source, source_url, item_url) VALUES ('s', 'f', 'https://x/1');";
    for (int n = 0; n < 1000; ++n) {
      sql += fmt::format("INSERT INTO iocs(item_id, type, value) VALUES (1, 'sha256', '{:064x}');", n);
    }
    check(db->exec(sql + "COMMIT;").has_value(), "iocs");
    vt::test::TestClock clock;
    state.ResumeTiming();
    // The providers' lines are not what is measured.
    std::fflush(stderr);
    // Keeps a copy of the real stderr so that it can be put back after the passes.
    int saved = ::dup(2);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    while (true) {
      // A pass that adds no sleep found nothing left to ask, which ends the loop. That last idle
      // pass is counted in passes too.
      auto before = clock.sleeps().size();
      check(vt::enrich::enrich_pending_iocs(*db, {.clock = clock, .config_dir = dir / "config"}).has_value(),
            "pass");
      ++passes;
      if (clock.sleeps().size() == before) {
        break;
      }
    }
    // Flush before switching back, so that text still buffered goes to /dev/null and not to the
    // real stderr.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(devnull);
    state.PauseTiming();
    paused_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - vt::test::TestClock().now()).count();
    check(paused_seconds == 1000 * 16, "pauses");
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  state.counters["clock_s"] = static_cast<double>(paused_seconds);
  // passes adds up over the iterations, so it is reported as an average. The rate below scales
  // 1,000 by the iteration count: two iterations in 4 seconds give 500 per second.
  state.counters["passes"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
  state.counters["iocs_per_s"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_VtAnswer)->Apply(answer_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrlhausAnswer)->Apply(answer_sizes)->Unit(benchmark::kMillisecond);
// Wall time is used because CPU time would leave out waiting on the loopback services.
BENCHMARK(BM_EnrichThousand)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
