// Detection-rule scanning: throughput on report prose with quoted rules, and linear cost on
// hostile input.
#include "bench/report_text.hpp"
#include "engine/rules/detect.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times the search alone over a text that is already built. The `found` counter holds the rule
// count of the last pass, so a change in speed can be read next to a change in what was matched.
void run_find(benchmark::State& state, const std::string& text) {
  size_t found = 0;
  for (auto _ : state) {
    auto rules = vt::rules::find_rules(text);
    found = rules.size();
    benchmark::DoNotOptimize(rules);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["found"] = static_cast<double>(found);
}

// One rule of each kind: YARA bare in the prose, Sigma inside a yaml fence, Suricata spread over
// two lines. Lead-in sentences and blank lines stand around them, as in a written report.
const char* const k_quoted_rules =
    "\n\nThe following YARA rule detects the loader:\n\n"
    "rule Loader_Config_Decrypt\n{\n    meta:\n        author = \"research\"\n    strings:\n"
    "        $s1 = \"cfg_key\" ascii\n        $h1 = { 8B 45 ?? 33 C1 }\n    condition:\n"
    "        uint16(0) == 0x5A4D and all of them\n}\n\n"
    "A Sigma rule for the scheduled task:\n\n```yaml\ntitle: Updater Task Created\nlogsource:\n"
    "  product: windows\n  category: process_creation\ndetection:\n  sel:\n    Image|endswith: '\\schtasks.exe'\n"
    "    CommandLine|contains: 'Updater'\n  condition: sel\nlevel: medium\n```\n\n"
    "And a Suricata signature for the beacon:\n\n"
    "alert http $HOME_NET any -> $EXTERNAL_NET any (msg:\"Loader beacon\"; flow:established,to_server;\n"
    "  http.uri; content:\"/gate/\"; sid:2000001; rev:1;)\n\n";

void BM_FindRulesProse(benchmark::State& state) {
  // Static, because the library may call this function several times while it looks for a good
  // iteration count; the text is then built only once.
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 8; ++i) {
      // Seeds 1 to 8 make each 50 KiB stretch of prose different, while the quoted rules after it
      // stay the same. The whole comes to a little over 400 KiB.
      t += vt::bench::report_prose(50 * 1024, static_cast<uint64_t>(i + 1));
      t += k_quoted_rules;
    }
    return t;
  }();
  run_find(state, text);
}
BENCHMARK(BM_FindRulesProse)->Unit(benchmark::kMillisecond);

// Kinds 2 and 9 put a prefix before the repeated part and so run a few bytes over `bytes`; the
// others have exactly that length. A number outside 0 to 11 gives an empty text, so a new case
// must also be added to the argument list of the benchmark below.
std::string hostile(int kind, size_t bytes) {
  using vt::bench::repeated;
  switch (kind) {
    case 0: return repeated("1.2.3.4.5.6.7.8.9.10.", bytes);
    case 1: return repeated("0123456789abcdef", bytes);
    case 2: return "https://a.example/" + repeated("a/b?c=d&", bytes);
    case 3: return repeated("hxxp://", bytes);
    case 4: return repeated("alert tcp any any -> any any (msg:\"x\"; sid:1;\n", bytes);  // never closes
    case 5: return repeated("\n", bytes);                                                // blank lines
    case 6: return repeated(" \n\t\n", bytes);                                           // spaces
    case 7: return repeated("rule\n", bytes);                                            // starts, no name
    case 8: return repeated("title:\n", bytes);                                          // titles, no value
    case 9: return "```yaml" + repeated(" ", bytes);                                     // open fence
    case 10: return repeated("detection:\n", bytes);                                     // window starts
    // A unit is 43 bytes, so 1 MB holds about 23,000 complete rules, all with the same name; the
    // last one is cut short.
    case 11: return repeated("rule r { strings: $s = \"x\" condition: $s }\n", bytes);   // many rules
    default: return {};
  }
}

void BM_FindRulesHostile(benchmark::State& state) {
  // The first argument is the kind and the second the size, in the order of ArgNames below.
  // Building happens before the timed loop starts.
  const std::string text = hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  run_find(state, text);
}
// Twelve kinds at two sizes make 24 runs. Compare the two times of one kind: ten times the bytes
// should cost about ten times as much.
BENCHMARK(BM_FindRulesHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

// Detection lines that all differ: every window is distinct; most are judged by their lines
// and never reach the YAML reader.
void BM_FindRulesDistinctDetectionLines(benchmark::State& state) {
  std::string text;
  for (size_t i = 0; text.size() < static_cast<size_t>(state.range(0)); ++i) {
    // The running number keeps any two detection lines from being equal, so work done for one
    // cannot be reused for another by comparing text. At 100,000 bytes this makes about 4,600
    // pairs of lines.
    text += "detection: a" + std::to_string(i) + "\nx: 1\n";
  }
  run_find(state, text);
}
BENCHMARK(BM_FindRulesDistinctDetectionLines)
    ->Arg(100 * 1000)
    ->Arg(1000 * 1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
