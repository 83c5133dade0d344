// The offline readers: the STIX bundle reader with the pattern scan, and the IOC-file import.
// Throughput on ordinary input, and linear cost on hostile input (100 KB -> 1 MB should cost
// about 10x).
#include "bench/report_text.hpp"
#include "engine/offline_ingestion/bundle_reader.hpp"
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "engine/stix/pattern_iocs.hpp"
#include "shared/db.hpp"
#include "shared/fileio.hpp"
#include "shared/schema.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using vt::bench::repeated;

// Reads the bundle and scans every pattern, as the import does before it writes.
void read_and_scan(benchmark::State& state, const std::string& text) {
  size_t found = 0;
  for (auto _ : state) {
    auto bundle = vt::offline_ingestion::read_stix_bundle(text);
    found = 0;
    if (bundle) {
      for (const auto& object : bundle->objects) {
        if (object.pattern) {
          found += vt::stix::pattern_iocs(*object.pattern).size();
        }
      }
    }
    benchmark::DoNotOptimize(bundle);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["found"] = static_cast<double>(found);
}

std::string indicator_bundle(size_t bytes) {
  std::mt19937_64 rng(7);
  std::string text = R"({"type": "bundle", "id": "bundle--bench", "objects": [)";
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += i ? "," : "";
    text +=
        R"({"type": "indicator", "spec_version": "2.1", "id": "indicator--)" +
        vt::bench::hex_digest(rng, 32) +
        R"(", "created": "2024-01-01T00:00:00.000Z", "pattern_type": "stix", "pattern": "[ipv4-addr:value = '198.51.)" +
        std::to_string(i % 256) + "." + std::to_string(i / 256 % 256) +
        R"('] OR [file:hashes.'SHA-256' = ')" + vt::bench::hex_digest(rng, 64) +
        R"(']", "labels": ["malicious-activity"]})";
  }
  return text + "]}";
}

void BM_StixBundleIndicators(benchmark::State& state) {
  static const std::string text = indicator_bundle(4 * 1000 * 1000);
  read_and_scan(state, text);
}
BENCHMARK(BM_StixBundleIndicators)->Unit(benchmark::kMillisecond);

std::string in_pattern(const std::string& pattern) {
  return R"({"type": "bundle", "objects": [{"type": "indicator", "pattern": ")" + pattern + R"("}]})";
}

std::string hostile_bundle(int kind, size_t bytes) {
  switch (kind) {
    case 0:  // nesting in a member nobody reads
      return R"({"type": "bundle", "x": )" + repeated("[", bytes / 2) + repeated("]", bytes / 2) + "}";
    case 1:  // comparisons that never reach their "="
      return in_pattern(repeated("ipv4-addr:value   ", bytes));
    case 2:  // hash constants one digit short
      return in_pattern(repeated("file:hashes.'SHA-256' = '" + std::string(63, 'a') + "' ", bytes));
    case 3:  // one constant that is never closed
      return in_pattern("url:value = '" + repeated("x", bytes));
    case 4:  // many tiny objects
      return R"({"type": "bundle", "objects": [)" + repeated(R"({"type": "tool", "name": "t"},)", bytes) +
             "1]}";
    case 5:  // escapes in a kept string
      return R"({"type": "bundle", "objects": [{"type": "malware", "name": ")" +
             repeated("\\u00e9\\n", bytes) + "\"}]}";
    default:
      return {};
  }
}

void BM_StixBundleHostile(benchmark::State& state) {
  const std::string text =
      hostile_bundle(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  read_and_scan(state, text);
}
BENCHMARK(BM_StixBundleHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

std::string hostile_ioc_file(int kind, size_t bytes) {
  switch (kind) {
    case 0:  // one line of commas
      return "ip," + repeated(",", bytes);
    case 1:  // one dotted line, never four parts
      return repeated("1.", bytes);
    case 2:  // quotes around nothing
      return repeated("\"", bytes) + "x" + repeated("'", bytes / 2);
    case 3:  // blank lines
      return "x\n" + repeated(" \r\n", bytes);
    case 4:  // many short values, one row each
      return repeated("a.example\n", bytes);
    default:
      return {};
  }
}

// The whole import into a database of its own; rows are removed between runs.
void BM_IocFileHostile(benchmark::State& state) {
  const std::string text =
      hostile_ioc_file(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "offline-import-bench.txt";
  {
    auto out = vt::fileio::OutputFile::create(file);
    if (!out || !out->write(text) || !out->close()) {
      std::abort();
    }
  }
  auto db = vt::db::Database::open("file::memory:");
  if (!db || !vt::db::init_db(*db)) {
    std::abort();
  }
  uint64_t lines = 0;
  for (auto _ : state) {
    auto stats = vt::offline_ingestion::import_ioc_file(*db, file, "bench", "file://local",
                                                        "2024-01-01T00:00:00+00:00");
    if (!stats) {
      std::abort();
    }
    lines = stats->lines_seen;
    state.PauseTiming();
    (void)db->exec("DELETE FROM iocs; DELETE FROM items;");
    state.ResumeTiming();
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_IocFileHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
