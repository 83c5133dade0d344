// The attack-flow reader at 100 KB, 1 MB and 10 MB: the stored form (pretty-printed steps with
// evidence) and hostile texts (one long string full of escapes; unknown keys holding nesting at
// the depth limit; one object with a huge number of unknown keys). The cost must grow with the
// size: 100 KB -> 1 MB -> 10 MB about 10x each. Also the evidence highlighting over a 1 MB
// sentence of one letter with terms that almost match everywhere.

#include "viewer/core/attack_flow.hpp"
#include "viewer/core/flow_json.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

constexpr size_t k_100k = 100 * 1024;
constexpr size_t k_1m = 1024 * 1024;
constexpr size_t k_10m = 10 * 1024 * 1024;

// Steps as the console program writes them: two-space indentation, every key present.
std::string stored_form(size_t size) {
  const std::string step = R"(  {
    "order": 2,
    "label": "Execution",
    "title": "Rundll32 and PowerShell stagers",
    "detail": "Observed: rundll32, powershell",
    "kind": "execution",
    "confidence": 0.82,
    "matched_terms": [
      "rundll32",
      "powershell"
    ],
    "evidence": [
      {
        "sentence": "A LNK file ran rundll32 to load the DLL, then PowerShell fetched the next stage.",
        "matched_terms": [
          "rundll32",
          "powershell"
        ]
      },
      {
        "sentence": "PowerShell was started with an encoded command.",
        "matched_terms": [
          "powershell"
        ]
      }
    ]
  })";
  std::string s = "[\n" + step;
  while (s.size() < size) {
    s += ",\n" + step;
  }
  return s + "\n]";
}

std::string escaped_sentence(size_t size) {
  std::string s = R"([{"label":"L","evidence":[{"sentence":")";
  while (s.size() < size) {
    s += "\\u00e9\\n\\\"\\ud83d\\ude00";
  }
  return s + R"(","matched_terms":[]}]}])";
}

// Unknown keys whose values nest to the depth limit, again and again.
std::string deep_skipped(size_t size) {
  const std::string value = std::string(126, '[') + std::string(126, ']');
  std::string s = R"([{"label":"L")";
  for (int i = 0; s.size() < size; ++i) {
    s += fmt::format(",\"x{}\":{}", i, value);
  }
  return s + "}]";
}

std::string many_keys(size_t size) {
  std::string s = R"([{"label":"L")";
  for (int i = 0; s.size() < size; ++i) {
    s += fmt::format(",\"key{}\":\"{}\"", i, i);
  }
  return s + "}]";
}

template <std::string (*Make)(size_t)>
void read_flow(benchmark::State& state) {
  const std::string text = Make(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto flow = vt::viewer::parse_flow_json(text);
    if (!flow) {
      state.SkipWithError("the text was refused");
      break;
    }
    benchmark::DoNotOptimize(flow);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One letter again and again, an "x" every 1000 bytes: the terms almost match at every place,
// which a naive search pays for with the square of the length.
void highlight_hostile(benchmark::State& state) {
  std::string sentence(static_cast<size_t>(state.range(0)), 'a');
  for (size_t i = 999; i < sentence.size(); i += 1000) {
    sentence[i] = 'x';
  }
  const std::vector<std::string> terms = {std::string(900, 'a') + "b", std::string(200, 'a') + "c", "x"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt::viewer::highlight_runs(sentence, terms));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sentence.size()));
}

BENCHMARK(read_flow<stored_form>)->Arg(k_100k)->Arg(k_1m)->Arg(k_10m)->Unit(benchmark::kMillisecond);
BENCHMARK(read_flow<escaped_sentence>)->Arg(k_100k)->Arg(k_1m)->Arg(k_10m)->Unit(benchmark::kMillisecond);
BENCHMARK(read_flow<deep_skipped>)->Arg(k_100k)->Arg(k_1m)->Arg(k_10m)->Unit(benchmark::kMillisecond);
BENCHMARK(read_flow<many_keys>)->Arg(k_100k)->Arg(k_1m)->Arg(k_10m)->Unit(benchmark::kMillisecond);
BENCHMARK(highlight_hostile)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
