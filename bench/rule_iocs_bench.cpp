// The rule-text indicator scan: throughput on rule files, and linear cost on hostile input
// (100 KB -> 1 MB should cost about 10x).
#include "bench/report_text.hpp"
#include "engine/rules/rule_iocs.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void run_scan(benchmark::State& state, const std::string& text) {
  size_t found = 0;
  for (auto _ : state) {
    auto hits = vt::rules::extract_rule_text_iocs(text);
    found = hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["found"] = static_cast<double>(found);
}

const char* const k_rules =
    "rule Loader_C2 {\n  meta:\n    author = \"lab\"\n    reference = "
    "\"https://blog.example.com/loader?id=7\"\n"
    "  strings:\n    $u = \"http://c2.evil-domain.example/gate.php\" ascii\n    $d = \"update.badcdn.net\"\n"
    "    $ip = \"203.0.113.77\"\n    $h = \"d41d8cd98f00b204e9800998ecf8427e\"\n    $m = "
    "\"ops@mail.evil.example\"\n"
    "  condition:\n    any of them\n}\n"
    "title: Loader beacon (CVE-2024-3094)\nlogsource:\n  category: proxy\ndetection:\n  sel:\n"
    "    c-uri|contains: '/gate.php'\n    cs-host: 'c2.evil-domain.example'\n  condition: sel\n"
    "alert http $HOME_NET any -> 198.51.100.4 any (msg:\"beacon\"; content:\"update.badcdn.net\"; sid:1;)\n";

void BM_RuleTextIocsRules(benchmark::State& state) {
  static const std::string text = vt::bench::repeated(k_rules, 1000 * 1000);
  run_scan(state, text);
}
BENCHMARK(BM_RuleTextIocsRules)->Unit(benchmark::kMillisecond);

std::string hostile(int kind, size_t bytes) {
  using vt::bench::repeated;
  switch (kind) {
    case 0:
      return repeated("a.", bytes);  // dotted run, no tail
    case 1:
      return repeated("a-", bytes) + ".";  // one endless label
    case 2:
      return repeated("ab.", bytes) + "1";  // every dot a tail candidate
    case 3:
      return repeated("a.b", bytes) + "@";  // local part, no domain
    case 4:
      return "x@" + repeated("a.", bytes) + "1";  // domain part, no tail
    case 5:
      return repeated("x@a.", bytes);  // many "@", each failing
    case 6:
      return repeated("1.2.3.4.", bytes);  // dotted numbers
    case 7:
      return repeated("0123456789abcdef", bytes);  // one hex run
    case 8:
      return repeated("http://", bytes);  // URL starts
    case 9:
      return repeated("CVE-2024-", bytes);  // CVE starts
    case 10:
      return repeated("a@b.cd ", bytes);  // many short matches
    case 11:
      return repeated("q", bytes) + ".com";  // label far above 63
    default:
      return {};
  }
}

void BM_RuleTextIocsHostile(benchmark::State& state) {
  const std::string text = hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  run_scan(state, text);
}
BENCHMARK(BM_RuleTextIocsHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
