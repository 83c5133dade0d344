// Observables, behaviours and the attack flow: throughput on host-behaviour report prose, the
// whole per-item chain (relink, actors, observables and behaviours, flow, rules) over a
// 200 KB report, and linear cost on hostile input (100 KB against 1 MB).
#include "bench/behaviour_text.hpp"
#include "engine/attack_flow/attack_flow.hpp"
#include "engine/feeds/item_chain.hpp"
#include "engine/observables/behaviours.hpp"
#include "engine/observables/observables.hpp"
#include "shared/schema.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Call it after the timing loop, when state.iterations() holds the full count. The bytes come from
// text.size(), not the size asked for, because host_report finishes its paragraph before it stops:
// ten passes over 200,300 bytes count as 2,003,000 bytes and 10 items.
void set_rates(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void analyse(benchmark::State& state, const std::string& text) {
  // Holds the last pass's total, which is enough because the text stays the same. Reporting it as
  // a counter also gives obs and behaviors a use; DoNotOptimize covers steps.
  size_t found = 0;
  for (auto _ : state) {
    auto obs = vt::observables::extract_observables(text);
    auto behaviors = vt::observables::infer_behaviors(text, obs);
    auto steps = vt::attack_flow::find_attack_flow_steps(text);
    found = obs.size() + behaviors.size() + steps.size();
    benchmark::DoNotOptimize(steps);
  }
  set_rates(state, text);
  state.counters["found"] = static_cast<double>(found);
}

void BM_AnalyseReport(benchmark::State& state) {
  const std::string text = vt::bench::host_report(static_cast<size_t>(state.range(0)));
  analyse(state, text);
}
BENCHMARK(BM_AnalyseReport)->Arg(3 * 1000)->Arg(200 * 1000)->Unit(benchmark::kMillisecond);

// This and the next two benchmarks time one stage of analyse at a time, on the same host_report
// request as the 200,000-byte BM_AnalyseReport run, so a slow total can be traced to its stage.
void BM_Observables(benchmark::State& state) {
  const std::string text = vt::bench::host_report(200 * 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt::observables::extract_observables(text));
  }
  set_rates(state, text);
}
BENCHMARK(BM_Observables)->Unit(benchmark::kMillisecond);

void BM_Behaviors(benchmark::State& state) {
  const std::string text = vt::bench::host_report(200 * 1000);
  // Extracted once, outside the loop, so the figure is for infer_behaviors alone.
  const auto obs = vt::observables::extract_observables(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt::observables::infer_behaviors(text, obs));
  }
  set_rates(state, text);
}
BENCHMARK(BM_Behaviors)->Unit(benchmark::kMillisecond);

void BM_AttackFlow(benchmark::State& state) {
  const std::string text = vt::bench::host_report(200 * 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt::attack_flow::find_attack_flow_steps(text));
  }
  set_rates(state, text);
}
BENCHMARK(BM_AttackFlow)->Unit(benchmark::kMillisecond);

// Stores the text as a new item and runs the chain of a feed task on it, so every row is new.
class ChainDb {
 public:
  ChainDb() : m_dir(std::filesystem::temp_directory_path() / fmt::format("vt-chain-bench-{}", getpid())) {
    // The directory must exist before the database file can be created in it, so m_db is opened in
    // the body and not in the initialiser list.
    std::filesystem::create_directories(m_dir);
    m_path = (m_dir / "ti.db").string();
    m_db = std::move(vt::db::Database::open(m_path)).value();
    (void)vt::db::init_db(m_db);
  }
  ~ChainDb() {
    // Members are destroyed after the destructor body, so without this the database would still be
    // held while its directory is deleted.
    m_db = {};
    std::filesystem::remove_all(m_dir);
  }
  std::string store(const std::string& text) {
    // The counter yields /0, /1, /2 and so on, so no two rows of one ChainDb share an item_url.
    // The caller hands the returned URL to chain.
    const std::string url = fmt::format("https://reports.example/{}", m_items++);
    auto st =
        m_db.prepare("INSERT INTO items(source, source_url, item_url, content) VALUES ('s', 'u', ?1, ?2)");
    (void)st->bind(1, url).bind(2, text).run();
    return url;
  }
  void chain(const std::string& url, const std::string& text) {
    auto r = vt::feeds::run_item_chain(m_db, vt::feeds::ChainForm::ingest_all, url, text, m_path);
    benchmark::DoNotOptimize(r);
  }

 private:
  std::filesystem::path m_dir;
  std::string m_path;
  vt::db::Database m_db;
  int64_t m_items = 0;
};

// The insert is kept out of the timing. One database serves the whole loop, so later passes run
// beside the items stored by earlier ones.
void run_chain(benchmark::State& state, const std::string& text) {
  ChainDb db;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string url = db.store(text);
    state.ResumeTiming();
    db.chain(url, text);
  }
  set_rates(state, text);
}

void BM_ItemChainReport(benchmark::State& state) {
  // The added lines hold actor names, a CVE and a rule, which host_report's sentences lack, so
  // those parts of the chain have something to find.
  const std::string text = vt::bench::host_report(static_cast<size_t>(state.range(0))) +
                           "\nAPT29 and FIN7 used CVE-2024-3400 and Emotet.\n"
                           "rule Demo { strings: $a = \"x\" condition: $a }\n";
  run_chain(state, text);
}
BENCHMARK(BM_ItemChainReport)->Arg(200 * 1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three bad inputs at an eighth of full size and at full size: one line of report prose,
// binary-looking bytes (8 MiB), and one path per line (100,000).
void BM_ItemChainHostile(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool full = state.range(1) != 0;
  std::string text;
  if (kind == 2) {
    for (int i = 0; i < (full ? 100'000 : 12'500); ++i) {
      text += fmt::format("C:\\Windows\\System32\\tasks\\run_set_file_{}.dll\n", i);
    }
  } else {
    // Kinds 0 and 1 map to kinds 3 and 4 of hostile_host_text. 1,048,576 against 8,388,608 bytes
    // is the same 1 to 8 step as 12,500 against 100,000 paths, so linear cost shows as about eight
    // times the time.
    text = vt::bench::hostile_host_text(kind == 0 ? 3 : 4, full ? 8u << 20 : 1u << 20);
  }
  run_chain(state, text);
}
BENCHMARK(BM_ItemChainHostile)
    ->ArgNames({"kind", "full"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AnalyseHostile(benchmark::State& state) {
  const std::string text =
      vt::bench::hostile_host_text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  analyse(state, text);
}
// Ten kinds at two sizes give 20 runs; compare the two sizes of a kind, where linear cost is about
// tenfold.
BENCHMARK(BM_AnalyseHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
