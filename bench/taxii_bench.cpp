// The TAXII readers and writers: hostile answers of an outside server and hostile query
// strings (100 KB -> 1 MB should cost about 10x), and the envelope of 1,000 indicators that
// every objects request builds.
#include "bench/report_text.hpp"
#include "engine/taxii/fetch.hpp"
#include "engine/taxii/objects_query.hpp"
#include "engine/taxii/objects_route.hpp"
#include "shared/db.hpp"
#include "shared/schema.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using vt::bench::repeated;

// Whole copies of `unit`, about `bytes` in all (never a cut one: the text stays JSON).
std::string whole(std::string_view unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() + unit.size() <= bytes) {
    out += unit;
  }
  return out;
}

// Envelopes of about `bytes`; each kind stresses one part of the reader.
std::string hostile_envelope(int kind, size_t bytes) {
  auto objects = [&](std::string_view one) {
    std::string list = whole(std::string(one) + ",", bytes);
    list.pop_back();
    return R"({"more":false,"objects":[)" + list + "]}";
  };
  switch (kind) {
    case 0:  // many tiny objects
      return objects(R"({"type":"indicator","id":"indicator--1"})");
    case 1:  // one string of escapes and surrogate pairs
      return R"({"objects":[{"type":"note","content":")" + whole(R"(\u0000\"\\\ud83d\ude00\n)", bytes) +
             "\"}]}";
    case 2:  // nesting close to the limit, again and again
      return objects(R"({"type":"x","a":)" + std::string(90, '[') + std::string(90, ']') + "}");
    case 3:  // duplicated members that are let through (the last one counts)
      return objects(R"({"type":"x","k":1,"k":2,"k":3,"k":4})");
    case 4:  // numbers of every kind
      return objects(R"({"type":"x","n":[1e308,-0.0,18446744073709551615,-9223372036854775808,1.5e-300]})");
    case 5:  // a collections document with many entries
      return R"({"collections":[)" + whole(R"({"id":"c","title":"T","media_types":["a"]},)", bytes) +
             R"({"id":"last"}]})";
    default:
      return {};
  }
}

void BM_TaxiiAnswerHostile(benchmark::State& state) {
  const std::string body =
      hostile_envelope(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  size_t objects = 0;
  for (auto _ : state) {
    auto value = vt::taxii::parse_taxii_body("http://bench.example/", body);
    if (!value) {
      state.SkipWithError(value.error().message().substr(0, 200).c_str());
      return;
    }
    if (value->contains("collections")) {
      auto list = vt::taxii::read_collection_list(*value);
      objects = list ? list->collections.size() : 0;
    } else {
      auto page = vt::taxii::read_objects_page(*value, "http://bench.example/");
      objects = page ? page->objects.size() : 0;
    }
    benchmark::DoNotOptimize(objects);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_TaxiiAnswerHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

std::string hostile_query(int kind, size_t bytes) {
  switch (kind) {
    case 0:
      return whole("a=%41%42%zz+&", bytes);  // many ignored parameters, escapes good and bad
    case 1:
      return "next=" + whole("%E2%82%AC%FF", bytes);  // one long next, partly not UTF-8
    case 2:
      return repeated("&", bytes) + "limit=5";
    case 3:
      return "limit=" + repeated("0", bytes) + "7";  // leading zeros
    default:
      return {};
  }
}

void BM_TaxiiQueryHostile(benchmark::State& state) {
  const std::string query =
      hostile_query(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    auto q = vt::taxii::extract_objects_query(query);
    benchmark::DoNotOptimize(q);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(query.size()));
}
BENCHMARK(BM_TaxiiQueryHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {100 * 1000, 1000 * 1000}})
    ->Unit(benchmark::kMillisecond);

// A database with 1,000 enriched IOCs and 1,000 stored indicator objects.
const std::string& bench_db() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("vorne-taxii-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    std::string p = (dir / "ti.db").string();
    auto db = vt::db::Database::open(p);
    (void)vt::db::init_db(*db);
    (void)db->exec(
        "INSERT INTO items(source, source_url, item_url) VALUES ('b', 'u', 'i');"
        "INSERT INTO iocs(item_id, type, value, first_seen_at) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < 1000) SELECT 1, CASE i % 3 WHEN 0 THEN 'url' WHEN 1 THEN 'domain' "
        "ELSE "
        "'sha256' END, 'value-' || i || '.example/x?q=''1''', '2024-01-01T00:00:00+00:00' FROM n;"
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT value, type, 10 FROM iocs;"
        "CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);");
    // The stored objects are what a pull of the curated collection writes.
    std::string envelope = *vt::taxii::public_indicators_envelope(*db, 1000);
    auto page = vt::taxii::read_objects_page(*vt::taxii::parse_taxii_body("x", envelope), "x");
    auto st = db->prepare("INSERT INTO stix_objects VALUES (?1, ?2, ?3)");
    for (const auto& o : page->objects) {
      st->bind(1, o.id).bind(2, o.type).bind(3, o.raw);
      (void)st->run();
      st->reset();
    }
    return p;
  }();
  return path;
}

void BM_TaxiiObjectsEnvelope(benchmark::State& state) {
  const bool curated = state.range(0) == 0;
  const vt::taxii::TaxiiServerState server{bench_db(), "http://127.0.0.1:8080", "k"};
  size_t bytes = 0;
  for (auto _ : state) {
    auto a = vt::taxii::taxii_get_objects(
        server, "Bearer k", curated ? vt::taxii::k_public_collection_id : vt::taxii::k_osint_collection_id,
        {});
    bytes = a.body.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_TaxiiObjectsEnvelope)->ArgNames({"osint"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
