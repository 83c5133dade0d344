// The YAML reader and the start-up files (feeds.yaml, sources.yaml, attack_map.yaml) on large
// and hostile input: time and peak memory at 100 KB and 1 MB, each case in a child process.
// Usage: yaml_hostile_bench [seconds per case]
#include "bench/forked_case.hpp"
#include "bench/report_text.hpp"
#include "engine/mitre_tech/attack_map.hpp"
#include "engine/store/sources.hpp"
#include "shared/yaml.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vt::bench::HostileCase;
using vt::bench::repeated;

// Appends unit(0), unit(1) and so on until the text has at least `bytes` bytes, so it may
// overshoot by part of one unit. A unit must never be empty, or the loop would not end.
template <typename F>
std::string grow(std::string head, size_t bytes, F&& unit) {
  for (size_t i = 0; head.size() < bytes; ++i) {
    head += unit(i);
  }
  return head;
}

// The index in the host name makes each URL distinct, so no entry is a repeat of another.
std::string feeds(size_t n) {
  return grow("feeds:\n", n,
              [](size_t i) { return "  - https://feeds" + std::to_string(i) + ".example/rss.xml\n"; });
}

// Each record is a flow mapping under its own host key, which mixes block and flow style in one
// document.
std::string sources(size_t n) {
  return grow("meta:\n", n, [](size_t i) {
    return "  site" + std::to_string(i) + ".example: {publisher: \"Site " + std::to_string(i) +
           "\", country: \"Sweden\", confidence: High}\n";
  });
}

// The list sits at the root, so there is no head line. Ids start at T1000 and simply grow longer:
// entry 9000 is T10000. The first phrase is unique to its entry, the second is shared by them all.
std::string attack_map(size_t n) {
  return grow("", n, [](size_t i) {
    return "- technique_id: T" + std::to_string(1000 + i) + "\n  technique_name: \"Technique " +
           std::to_string(i) + "\"\n  phrases: [\"first phrase " + std::to_string(i) +
           "\", \"second phrase\"]\n";
  });
}

// A refused document is a valid outcome for hostile input, so the error becomes text for the
// report, cut to 60 bytes.
template <typename T>
std::string status_of(const vt::Result<T>& r) {
  return r ? "ok" : "error: " + r.error().message().substr(0, 60);
}

}  // namespace

int main(int argc, char** argv) {
  vt::bench::CaseLimits limits;
  if (argc > 1) {
    limits.seconds = static_cast<unsigned>(std::atoi(argv[1]));
  }
  using Work = std::function<std::string(const std::string&)>;
  // These wrappers give the four parsers one signature, text in and status out, so any of them can
  // be paired with any text maker.
  Work read_feeds = [](const std::string& t) { return status_of(vt::store::parse_feeds(t)); };
  Work read_sources = [](const std::string& t) { return status_of(vt::store::parse_sources(t)); };
  Work read_map = [](const std::string& t) { return status_of(vt::mitre_tech::parse_attack_map(t)); };
  Work read_any = [](const std::string& t) { return status_of(vt::yaml::parse_document(t)); };

  std::printf("start-up files\n");
  // The stray "," comes after the full valid text, so the amount of input ahead of it grows with
  // the size.
  vt::bench::report_cases(
      {{"feeds.yaml", feeds},
       {"feeds.yaml, stray \",\" line", [](size_t n) { return feeds(n) + ",\n"; }},
       {"feeds.yaml of one-letter entries", [](size_t n) { return "feeds:\n" + repeated("- a\n", n); }}},
      read_feeds, limits);
  vt::bench::report_cases({{"sources.yaml", sources},
                           {"sources.yaml, stray \",\" line", [](size_t n) { return sources(n) + ",\n"; }},
                           {"sources.yaml of empty records",
                            [](size_t n) {
                              // A key without a value is about the shortest record there is, so
                              // this packs far more records into the same size than the full ones
                              // above.
                              return grow("meta:\n", n,
                                          [](size_t i) { return " h" + std::to_string(i) + ":\n"; });
                            }}},
                          read_sources, limits);
  vt::bench::report_cases(
      {{"attack_map.yaml", attack_map},
       {"attack_map.yaml, stray \",\" line", [](size_t n) { return attack_map(n) + ",\n"; }}},
      read_map, limits);

  std::printf("\nYAML reader\n");
  // These cases go to the bare YAML reader, with no file-specific checks after it, so their cost
  // can be told apart from that of the start-up parsers.
  vt::bench::report_cases(
      {
          {"\",\" lines", [](size_t n) { return repeated(",\n", n); }},
          {"list, then \",\"", [](size_t n) { return repeated("- a\n", n) + ","; }},
          {"flow sequence of one-letter items", [](size_t n) { return "[" + repeated("a,", n) + "a]"; }},
          {"open flow sequences", [](size_t n) { return repeated("[", n); }},
          {"nested block sequences", [](size_t n) { return repeated("- ", n) + "a"; }},
          {"nested block mappings",
           [](size_t n) {
             // Level d takes d + 3 bytes, so depth grows only with the square root of the size:
             // 100,000 bytes give 445 levels.
             std::string s;
             for (size_t d = 0; s.size() < n; ++d) {
               s += std::string(d, ' ') + "k:\n";
             }
             return s;
           }},
          {"aliases of one anchor",
           [](size_t n) { return "a: &x [1, 2, 3]\nb: [" + repeated("*x, ", n) + "*x]\n"; }},
          {"one long plain scalar", [](size_t n) { return "k: " + repeated("word ", n) + "\n"; }},
          {"repeated key", [](size_t n) { return repeated("k: v\n", n); }},
          {"distinct keys",
           [](size_t n) { return grow("", n, [](size_t i) { return "k" + std::to_string(i) + ": v\n"; }); }},
          {"mapping, then prose", [](size_t n) { return feeds(n) + "\nThe list above is ours.\n"; }},
      },
      read_any, limits);
  // The status is 0 even when documents were refused; outcomes are read from the report.
  return 0;
}
