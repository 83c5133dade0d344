// CVE and malware-family relink plus actor tagging: throughput on a 200 KB report with the
// shipped family pack and with a synthetic one of 5,000 names (and 1,000 actors with aliases),
// and linear cost on hostile text.
#include "bench/report_text.hpp"
#include "engine/ref_intel/ref_intel.hpp"
#include "engine/tagging/actors.hpp"
#include "engine/tagging/family_suffix.hpp"
#include "engine/tagging/relink.hpp"
#include "shared/db.hpp"
#include "shared/paths.hpp"
#include "shared/schema.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using vt::tagging::WordMatcherSet;

// A made-up name of two or three syllables, capitalised.
std::string made_up_name(std::mt19937_64& rng) {
  static const std::vector<std::string_view> k_syllables = {"zor", "vak", "qui", "lem", "dra", "nix", "tol",
                                                            "bar", "kes", "mun", "ryl", "ost", "phe", "gan"};
  std::string name;
  const size_t n = 2 + rng() % 2;
  for (size_t i = 0; i < n; ++i) {
    name += k_syllables[rng() % k_syllables.size()];
  }
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

struct Packs {
  WordMatcherSet families;
  WordMatcherSet actors;
  std::vector<std::string> family_names;
  std::vector<std::string> actor_names;
};

const Packs& shipped() {
  static const Packs packs = [] {
    Packs p;
    std::vector<fs::path> candidates;
    if (auto exe = vt::paths::executable_dir()) {
      candidates.push_back(*exe / ".." / ".." / "assets" / "reference" / "malware_families.json");
      candidates.push_back(*exe / ".." / "bin" / "assets" / "reference" / "malware_families.json");
    }
    p.family_names =
        vt::ref_intel::malware_family_names_from(candidates, vt::ref_intel::builtin_malware_family_names());
    std::fprintf(stderr, "shipped pack: %zu family names\n", p.family_names.size());
    p.families = vt::tagging::build_word_matchers_owned(p.family_names);
    p.actor_names.assign(vt::tagging::k_actor_names.begin(), vt::tagging::k_actor_names.end());
    p.actors = vt::tagging::build_word_matchers_owned(p.actor_names);
    return p;
  }();
  return packs;
}

// 5,000 family names (some of two words, some with a version) and 1,000 actors with two
// aliases each, the shipped names among them.
const Packs& synthetic() {
  static const Packs packs = [] {
    Packs p;
    std::mt19937_64 rng(42);
    p.family_names = shipped().family_names;
    while (p.family_names.size() < 5000) {
      std::string name = made_up_name(rng);
      if (rng() % 4 == 0) {
        name += " " + made_up_name(rng);
      } else if (rng() % 4 == 0) {
        name += "-" + std::to_string(rng() % 10) + "." + std::to_string(rng() % 10);
      }
      p.family_names.push_back(name);
    }
    p.actor_names = shipped().actor_names;
    for (int i = 0; i < 1000; ++i) {
      p.actor_names.push_back("APT" + std::to_string(100 + i));
      p.actor_names.push_back(made_up_name(rng) + " " + (i % 2 ? "Bear" : "Panda"));
      p.actor_names.push_back("TA" + std::to_string(4000 + i));
    }
    p.families = vt::tagging::build_word_matchers_owned(p.family_names);
    p.actors = vt::tagging::build_word_matchers_owned(p.actor_names);
    return p;
  }();
  return packs;
}

// About 200 KB of report prose; every paragraph names a CVE, a family and an actor of the
// shipped lists (which the synthetic pack holds too), some a made-up suffix family, so both
// runs find the same names and write the same rows: what differs is only the number of names.
const std::string& report() {
  static const std::string text = [] {
    std::string prose = vt::bench::report_prose(200 * 1024, 3);
    std::string out;
    std::mt19937_64 rng(9);
    const auto& families = shipped().family_names;
    const auto& actors = shipped().actor_names;
    size_t start = 0;
    for (size_t end = prose.find("\n\n"); end != std::string::npos; end = prose.find("\n\n", start)) {
      out.append(prose, start, end - start);
      out += " Samples of " + families[rng() % families.size()] + " exploited CVE-2024-" +
             std::to_string(1000 + rng() % 9000) + " in a campaign by " + actors[rng() % actors.size()] + ".";
      if (rng() % 8 == 0) {
        out += " The final stage is " + made_up_name(rng) + "Stealer.";
      }
      out += "\n\n";
      start = end + 2;
    }
    return out;
  }();
  return text;
}

// A database in a temp folder with one item that holds the report.
struct BenchDb {
  fs::path dir;
  vt::db::Database db;
  int64_t item = 0;

  BenchDb() {
    std::string tmpl = (fs::temp_directory_path() / "vt-tagging-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    db = std::move(vt::db::Database::open((dir / "ti.db").string())).value();
    (void)vt::db::init_db(db);
    auto st = std::move(db.prepare("INSERT INTO items(source, source_url, item_url, title, content) "
                                   "VALUES ('s', 'f', 'https://bench.example/r', 'Report', ?1)"))
                  .value();
    (void)st.bind(1, report()).run();
    item = db.last_insert_rowid();
  }
  ~BenchDb() {
    db = vt::db::Database();
    fs::remove_all(dir);
  }
};

void run_relink_and_actors(benchmark::State& state, const Packs& packs) {
  BenchDb b;
  size_t rows = 0;
  for (auto _ : state) {
    auto relinked = vt::tagging::relink_item_cves_malware(b.db, b.item, packs.families);
    auto tagged = vt::tagging::tag_item_actors(b.db, b.item, report(), packs.actors);
    if (!relinked || !tagged) {
      state.SkipWithError("relink or actor tagging failed");
      return;
    }
    rows = *relinked;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(report().size()));
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["names"] = static_cast<double>(packs.family_names.size() + packs.actor_names.size());
}

void BM_RelinkAndActorsShipped(benchmark::State& state) {
  run_relink_and_actors(state, shipped());
}
BENCHMARK(BM_RelinkAndActorsShipped)->Unit(benchmark::kMillisecond);

void BM_RelinkAndActorsSynthetic(benchmark::State& state) {
  run_relink_and_actors(state, synthetic());
}
BENCHMARK(BM_RelinkAndActorsSynthetic)->Unit(benchmark::kMillisecond);

// The scan alone: what the relink, the backfill's suffix rule and actor tagging look for.
size_t scan(std::string_view text, const Packs& packs) {
  const auto found = vt::tagging::find_relink_mentions(text, packs.families);
  return found.cves.size() + found.families.size() + packs.actors.find(text).size() +
         vt::tagging::find_family_suffix_words(text, vt::tagging::StemHyphen::allowed).size();
}

void run_scan(benchmark::State& state, std::string_view text, const Packs& packs) {
  size_t found = 0;
  for (auto _ : state) {
    found = scan(text, packs);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["found"] = static_cast<double>(found);
}

void BM_ScanShipped(benchmark::State& state) {
  run_scan(state, report(), shipped());
}
BENCHMARK(BM_ScanShipped)->Unit(benchmark::kMillisecond);

void BM_ScanSynthetic(benchmark::State& state) {
  run_scan(state, report(), synthetic());
}
BENCHMARK(BM_ScanSynthetic)->Unit(benchmark::kMillisecond);

// Building the 5,000-name and 3,000-actor-name sets: once per process.
void BM_BuildSyntheticSets(benchmark::State& state) {
  for (auto _ : state) {
    auto families = vt::tagging::build_word_matchers_owned(synthetic().family_names);
    auto actors = vt::tagging::build_word_matchers_owned(synthetic().actor_names);
    benchmark::DoNotOptimize(families);
    benchmark::DoNotOptimize(actors);
  }
}
BENCHMARK(BM_BuildSyntheticSets)->Unit(benchmark::kMillisecond);

// Hostile inputs at 100 KB, 1 MB and 10 MB: ten times the input should cost about ten times
// the time.
std::string hostile(int kind, size_t bytes) {
  switch (kind) {
    case 0:
      return vt::bench::repeated("a.", bytes);  // a.a.a.: a boundary at every byte
    case 1:
      return vt::bench::repeated("0123456789abcdef", bytes);  // one hex run
    case 2:
      return vt::bench::repeated(".", bytes);  // dots
    case 3:
      return vt::bench::repeated("-", bytes);  // hyphens
    case 4:
      return vt::bench::repeated("a", bytes);  // one word
    case 5:
      return vt::bench::repeated("a-", bytes);  // hyphenated stem without end
    case 6:
      return vt::bench::repeated("CVE-2024-", bytes);  // CVE prefixes
    case 7:
      return vt::bench::repeated("Cobalt Strik", bytes);  // a name that never finishes
    case 8:
      return vt::bench::repeated("xLoade.", bytes);  // suffixes that never finish
    default:
      return {};
  }
}

void BM_ScanHostile(benchmark::State& state) {
  const std::string text = hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  run_scan(state, text, synthetic());
}
BENCHMARK(BM_ScanHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {100 * 1000, 1000 * 1000, 10 * 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
