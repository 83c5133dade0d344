// Free-text indicator extraction: throughput on report prose and linear cost on hostile input.
#include "bench/report_text.hpp"
#include "engine/ioc/extract.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void run_find(benchmark::State& state, const std::string& text) {
  size_t found = 0;
  for (auto _ : state) {
    auto iocs = vt::ioc::find_iocs(text);
    found = iocs.size();
    benchmark::DoNotOptimize(iocs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["found"] = static_cast<double>(found);
}

void BM_FindIocsProse(benchmark::State& state) {
  static const std::string text = vt::bench::report_prose(400 * 1024);
  run_find(state, text);
}
BENCHMARK(BM_FindIocsProse)->Unit(benchmark::kMillisecond);

// Hostile inputs at 100 KB, 1 MB and 10 MB: ten times the input should cost about ten times
// the time. (100 KB fits in a core's L2 cache and 1 MB does not, so compare 1 MB with 10 MB
// as well; a plain pass over the bytes shows the machine's own ratio.)
std::string hostile(int kind, size_t bytes) {
  switch (kind) {
    case 0: return vt::bench::repeated("1.2.3.4.5.6.7.8.9.10.", bytes);                 // digits and dots
    case 1: return vt::bench::repeated("0123456789abcdef", bytes);                       // one hex run
    case 2: return "https://a.example/" + vt::bench::repeated("a/b?c=d&", bytes);        // URL without end
    case 3: return vt::bench::repeated("hxxp://", bytes);                                // defang fragments
    case 4: return "http://" + vt::bench::repeated("a", bytes);                          // one huge host
    case 5: return vt::bench::repeated("\xD9\xA3.", bytes);                              // Unicode digits
    default: return {};
  }
}

void BM_FindIocsHostile(benchmark::State& state) {
  const std::string text = hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  run_find(state, text);
}
BENCHMARK(BM_FindIocsHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100 * 1000, 1000 * 1000, 10 * 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

// The memory hierarchy alone: one counting pass over the bytes.
void BM_BytePassBaseline(benchmark::State& state) {
  const std::string text = hostile(1, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t n = 0;
    for (char c : text) {
      n += c == 'f';
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BytePassBaseline)->Arg(100 * 1000)->Arg(1000 * 1000)->Arg(10 * 1000 * 1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
