// Start-up import of the three reference packs: into a fresh database, and again into one that
// already holds them (what every run of the console program does), with the shipped packs and,
// side by side, the packs of VORNE_TI_REFERENCE_DIR when it is set (the full-size packs, say).
// The shipped packs are those of the source tree or build/bin/assets; without them, packs of
// realistic size are generated: ~600 techniques, 30 actors with links and procedures, 100
// malware families (VORNE_BENCH_GENERATED_PACKS=1 generates them even when shipped ones exist).

#include "engine/ref_intel/ref_intel.hpp"
#include "shared/db.hpp"
#include "shared/paths.hpp"
#include "shared/schema.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vt;

// The order is fixed: the generator and the parse benchmark pick the files by index, 0 for actors,
// 1 for techniques and 2 for malware families.
const char* const k_pack_files[] = {"actors_mitre_baseline.json", "mitre_tech_baseline.json",
                                    "malware_families.json"};

// Gives the same words for the same seed. A step of 13 shares no factor with 16, so all sixteen
// words pass before one repeats, and the seed only moves the starting point. Seed 1 picks entries
// 7, 4 and 1: "task loader payload". Seeds that differ by 16 give equal text.
std::string filler(size_t words, size_t seed) {
  static const char* const vocab[] = {
      "adversary", "payload",   "registry", "credential", "loader",  "beacon",     "scheduled", "task",
      "process",   "injection", "network",  "staging",    "archive", "exfiltrate", "service",   "token"};
  std::string out;
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) {
      out += ' ';
    }
    out += vocab[(seed * 7 + i * 13) % 16];
  }
  return out;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read straight after. An existing file is replaced.
void write_json(const fs::path& p, const json& v) {
  std::ofstream(p) << v.dump(2);
}

// Writes all three packs into `dir`, which must already exist. The packs refer to each other by
// actor name, technique id and family name, so the counts and the small helpers below are shared
// by all of them; a count changed in one place only would leave references that point at nothing.
void generate_packs(const fs::path& dir) {
  const size_t techniques = 600, actors = 30, families = 100;
  auto technique_id = [](size_t i) {
    // The first 200 are plain ids, T1000 to T1199, and later ones are sub-techniques of these: 450
    // becomes "T1050.2". All 600 ids are different.
    return i < 200 ? "T" + std::to_string(1000 + i)
                   : "T" + std::to_string(1000 + i % 200) + "." + std::to_string(i / 200);
  };
  auto actor_name = [](size_t a) { return "Actor Group " + std::to_string(a); };

  json actor_list = json::array();
  for (size_t a = 0; a < actors; ++a) {
    json aliases = json::array();
    for (size_t k = 0; k < 6; ++k) {
      aliases.push_back("Alias " + std::to_string(a) + "-" + std::to_string(k));
    }
    json malware = json::array(), sectors = json::array(), techs = json::array();
    for (size_t k = 0; k < 5; ++k) {
      // Actor 0 gets families 0 to 4 and actor 19 gets 95 to 99; actor 20 starts again at 0. The
      // remainder keeps each name within the families pack, and some families belong to two
      // actors.
      malware.push_back({{"family_name", "Family" + std::to_string((a * 5 + k) % families)},
                         {"malware_type", "backdoor"},
                         {"confidence", "medium"}});
    }
    for (size_t k = 0; k < 4; ++k) {
      sectors.push_back({{"sector_name", "Sector " + std::to_string((a + k) % 20)}, {"confidence", "high"}});
    }
    for (size_t k = 0; k < 10; ++k) {
      // Actors start 17 techniques apart and take ten each, so no technique is embedded under two
      // actors.
      techs.push_back(
          {{"technique_id", technique_id((a * 17 + k) % techniques)}, {"technique_name", "name"}});
    }
    actor_list.push_back({{"mitre_id", "G" + std::to_string(1000 + a)},
                          {"canonical_name", actor_name(a)},
                          {"short_name", "AG" + std::to_string(a)},
                          {"description", filler(60, a)},
                          {"origin_country", "XX"},
                          {"motivation", "espionage"},
                          {"first_seen", "2012"},
                          {"active", true},
                          {"confidence", "high"},
                          {"aliases", aliases},
                          {"techniques", techs},
                          {"malware", malware},
                          {"sectors", sectors}});
  }
  // In a braced list, nlohmann/json makes an object when every element is a pair that starts with
  // a string, and an array otherwise. This gives an object with two keys.
  write_json(dir / k_pack_files[0], {{"pack_name", "bench_actors_v1"}, {"actors", actor_list}});

  json tech_list = json::array(), links = json::array(), procedures = json::array();
  for (size_t i = 0; i < techniques; ++i) {
    tech_list.push_back({{"technique_id", technique_id(i)},
                         {"technique_name", "Technique " + std::to_string(i)},
                         {"tactic", "execution"},
                         {"platform", "Windows, Linux, macOS"},
                         {"description", filler(80, i)}});
  }
  for (size_t a = 0; a < actors; ++a) {
    for (size_t k = 0; k < 40; ++k) {
      // Steps of 7 over forty rounds span 273, less than 600, so an actor never gets the same
      // technique twice. Actor 20 starts at 620 % 600 = 20, which is T1020.
      std::string tid = technique_id((a * 31 + k * 7) % techniques);
      links.push_back({{"actor_name", actor_name(a)},
                       {"technique_id", tid},
                       {"prevalence", "common"},
                       {"confidence", "high"},
                       {"note", nullptr}});
      // Each link has one procedure for the same actor and technique, 1,200 of both in all. With k
      // below 100, a * 100 + k is different for each pair, and so are the reference address and
      // id.
      procedures.push_back({{"actor_name", actor_name(a)},
                            {"technique_id", tid},
                            {"procedure_text", filler(35, a * 100 + k)},
                            {"context_type", "campaign"},
                            {"context_name", "Operation " + std::to_string(k)},
                            {"reference_name", "Report " + std::to_string(a)},
                            {"reference_url", "https://example.org/report/" + std::to_string(a * 100 + k)},
                            {"reference_external_id", "R" + std::to_string(a * 100 + k)}});
    }
  }
  write_json(
      dir / k_pack_files[1],
      {{"techniques", tech_list}, {"actor_techniques", links}, {"actor_technique_procedures", procedures}});

  json family_list = json::array();
  for (size_t f = 0; f < families; ++f) {
    family_list.push_back({{"name", "Family" + std::to_string(f)},
                           {"aliases", {"FamAlias" + std::to_string(f), "Fam-" + std::to_string(f)}},
                           {"malware_type", "loader"},
                           {"source_pack", "bench_families"}});
  }
  // Unlike the other two packs, this one has a bare array at its root.
  write_json(dir / k_pack_files[2], family_list);
}

// One missing file rules out the whole folder, so packs from two places are never mixed. The
// error_code form makes an unreadable path count as missing instead of throwing.
bool has_all_packs(const fs::path& dir) {
  for (const char* name : k_pack_files) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / name, ec)) {
      return false;
    }
  }
  return true;
}

// The shipped packs when present, else packs generated into a temp folder once per process.
const fs::path& shipped_dir() {
  // The lambda runs on the first call only, and later calls return the same path, so the packs
  // cannot change between benchmarks of one process.
  static const fs::path dir = [] {
    std::vector<fs::path> candidates;
    // Only the exact value "1" skips the search; any other value leaves it on.
    if (paths::env_var("VORNE_BENCH_GENERATED_PACKS").value_or("") != "1") {
      if (auto exe = paths::executable_dir()) {
        // Both paths start from the folder of the program. From build/bench the first leads to
        // assets/reference in the source tree and the second to build/bin/assets/reference; the
        // first complete folder wins.
        candidates.push_back(*exe / ".." / ".." / "assets" / "reference");
        candidates.push_back(*exe / ".." / "bin" / "assets" / "reference");
      }
    }
    for (const fs::path& c : candidates) {
      if (has_all_packs(c)) {
        return c;
      }
    }
    // The process id keeps two runs at the same time from writing into each other's folder.
    fs::path generated = fs::temp_directory_path() / ("vorne-bench-packs-" + std::to_string(::getpid()));
    fs::create_directories(generated);
    generate_packs(generated);
    return generated;
  }();
  return dir;
}

// What the start-up does: open, both schema batches, the three imports.
void startup_import(const std::string& db_path, const fs::path& packs) {
  // The database is a local, so letting go of it at the end of the function is part of the
  // measured time as well.
  auto db = db::Database::open(db_path);
  if (!db || !db::init_db(*db) || !ref_intel::ensure_ref_schema(*db)) {
    // Stops the whole program, since a start-up that failed halfway would otherwise be reported as
    // a very fast one.
    std::abort();
  }
  ref_intel::import_reference_packs_from(*db, packs);
}

// SQLite in WAL mode keeps "-wal" and "-shm" files beside the database; left behind, they would
// lie next to the next fresh one. Files that do not exist are passed over quietly.
void remove_db(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(path + suffix, ec);
  }
}

std::string bench_db_path(const char* name) {
  return (fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()) + ".db"))
      .string();
}

void BM_StartupImportFreshDatabase(benchmark::State& state, const fs::path& packs) {
  const std::string path = bench_db_path("vorne-bench-fresh");
  // Every pass must start without a database file. Removal comes at the end of each pass, with the
  // clock stopped, and so also clears up after the last one.
  for (auto _ : state) {
    startup_import(path, packs);
    state.PauseTiming();
    remove_db(path);
    state.ResumeTiming();
  }
}

void BM_StartupImportExistingDatabase(benchmark::State& state, const fs::path& packs) {
  const std::string path = bench_db_path("vorne-bench-existing");
  // Fills the database before timing starts, so even the first measured pass meets one that
  // already holds the packs. Each pass still opens it anew, as a new start of the program would.
  startup_import(path, packs);
  for (auto _ : state) {
    startup_import(path, packs);
  }
  remove_db(path);
}

// Reading and checking the packs alone, for comparison.
void BM_ParsePacks(benchmark::State& state, const fs::path& packs) {
  // Reading happens once, ahead of the loop, so the times cover parsing alone. The results are
  // dereferenced directly, which relies on all three files being there: folders are checked or
  // generated before they are registered.
  std::string actors = *paths::read_file(packs / k_pack_files[0]);
  std::string mitre = *paths::read_file(packs / k_pack_files[1]);
  std::string families = *paths::read_file(packs / k_pack_files[2]);
  state.counters["bytes"] = static_cast<double>(actors.size() + mitre.size() + families.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ref_intel::parse_actor_pack(actors));
    benchmark::DoNotOptimize(ref_intel::parse_mitre_baseline_pack(mitre));
    benchmark::DoNotOptimize(ref_intel::parse_malware_families(families));
  }
}

// Adds the three benchmarks for one folder, with `name` as the last part of each, so results for
// two folders can be set side by side. The path goes to stderr to keep it out of the results on
// stdout.
void register_for(const std::string& name, const fs::path& packs) {
  std::fprintf(stderr, "%s packs: %s\n", name.c_str(), packs.c_str());
  benchmark::RegisterBenchmark(("StartupImport/fresh/" + name).c_str(), BM_StartupImportFreshDatabase, packs)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("StartupImport/existing/" + name).c_str(), BM_StartupImportExistingDatabase,
                               packs)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("ParsePacks/" + name).c_str(), BM_ParsePacks, packs)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// Packs are found or generated during registration, before a benchmark starts, so that work is in
// no measured time.
int main(int argc, char** argv) {
  register_for("shipped", shipped_dir());
  // A folder that lacks one of the three files is passed over, and only the shipped packs are then
  // measured.
  if (auto other = paths::env_var("VORNE_TI_REFERENCE_DIR"); other && has_all_packs(*other)) {
    // The last part of the path becomes the label: "/data/full-packs" is shown as "full-packs".
    register_for(fs::path(*other).filename().string(), *other);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
