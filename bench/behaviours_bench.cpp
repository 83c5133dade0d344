// Observables, behaviours and the attack flow: throughput on host-behaviour report prose and
// linear cost on hostile input (100 KB against 1 MB).
#include "bench/behaviour_text.hpp"
#include "engine/attack_flow/attack_flow.hpp"
#include "engine/observables/behaviours.hpp"
#include "engine/observables/observables.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void set_rates(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void analyse(benchmark::State& state, const std::string& text) {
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

void BM_AnalyseHostile(benchmark::State& state) {
  const std::string text =
      vt::bench::hostile_host_text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  analyse(state, text);
}
BENCHMARK(BM_AnalyseHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
