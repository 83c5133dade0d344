// The sentence splitter and the extractive summary on hostile texts (no sentence end at all;
// 100,000 one-word sentences), at 100 KB, 1 MB and 2 MB: the cost must grow with the size
// (100 KB -> 1 MB about 10x). And `summarize-batch` over 1,000 stored items of 20 KB each,
// reported as items per second.

#include "engine/summarizer/sentences.hpp"
#include "engine/summarizer/summary.hpp"
#include "engine/summarizer/summary_store.hpp"
#include "shared/db.hpp"
#include "shared/schema.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using vt::summarizer::k_summary_limits;

constexpr size_t k_100k = 100 * 1024;
constexpr size_t k_1m = 1024 * 1024;
constexpr size_t k_2m = 2 * 1024 * 1024;

// Words and line breaks, but no ".", "!" or "?" anywhere.
std::string no_sentence_end(size_t size) {
  std::string s;
  size_t i = 0;
  while (s.size() < size) {
    s += fmt::format("word{} and the loader keeps running{}", i, i % 9 == 8 ? "\n" : " ");
    ++i;
  }
  return s;
}

// "Word. " again and again: one sentence per word.
std::string one_word_sentences(size_t size) {
  std::string s;
  while (s.size() < size) {
    s += "Word. ";
  }
  return s;
}

// Full stops without white space, every one closing a short word: each is tested as an
// abbreviation and a digit pair.
std::string dotted_run(size_t size) {
  std::string s;
  while (s.size() < size) {
    s += "U.S.e.g.3.5(((";
  }
  return s;
}

// One operation over one hostile text of the benchmark's size.
template <std::string (*Make)(size_t), typename Op>
void over_text(benchmark::State& state, Op op) {
  const std::string text = Make(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

auto split = [](const std::string& t) { return vt::summarizer::split_sentences(t); };
auto summarize = [](const std::string& t) {
  return vt::summarizer::summarize_article("Title", t, k_summary_limits);
};

void BM_SplitNoEnd(benchmark::State& state) {
  over_text<no_sentence_end>(state, split);
}
void BM_SplitOneWordSentences(benchmark::State& state) {
  over_text<one_word_sentences>(state, split);
}
void BM_SplitDottedRun(benchmark::State& state) {
  over_text<dotted_run>(state, split);
}
void BM_SummarizeNoEnd(benchmark::State& state) {
  over_text<no_sentence_end>(state, summarize);
}
void BM_SummarizeOneWordSentences(benchmark::State& state) {
  over_text<one_word_sentences>(state, summarize);
}

// An article of about 20 KB: bylines, dates and share lines, then paragraphs of sentences.
std::string article(int n) {
  std::string s =
      fmt::format("Report {} on the loader\nBy the Research Team\n12 March 2024\nShare this\n\n", n);
  int p = 0;
  while (s.size() < 20 * 1024) {
    s += fmt::format(
        "In paragraph {0} of report {1} the operators staged a loader that contacted 185.220.{2}.{3} over "
        "HTTPS. "
        "It dropped a second stage named stage{0}.dll and moved laterally with stolen credentials. The "
        "defenders "
        "noticed the beaconing pattern in their proxy logs only weeks later, e.g. after an audit.\n\n",
        p, n, n % 250, p % 250);
    ++p;
  }
  return s;
}

class BatchDb {
 public:
  BatchDb() {
    char tmpl[] = "/tmp/vt-summary-bench-XXXXXX";
    m_dir = mkdtemp(tmpl);
    auto db = vt::db::Database::open(path());
    if (!db || !vt::db::init_db(*db)) {
      std::abort();
    }
    m_db = std::move(*db);
    auto tx = vt::db::Transaction::begin(m_db);
    auto st = m_db.prepare(
        "INSERT INTO items(source, source_url, item_url, title, content) VALUES ('s','u',?1,?2,?3)");
    for (int i = 0; i < 1000; ++i) {
      st->reset();
      st->bind(1, fmt::format("https://example.com/{}", i))
          .bind(2, fmt::format("Report {} on the loader", i));
      st->bind(3, article(i));
      if (!st->run()) {
        std::abort();
      }
    }
    if (!tx || !tx->commit()) {
      std::abort();
    }
  }
  ~BatchDb() { std::filesystem::remove_all(m_dir); }
  std::string path() const { return m_dir + "/ti.db"; }
  vt::db::Database& db() { return m_db; }

 private:
  std::string m_dir;
  vt::db::Database m_db;
};

void BM_SummarizeBatch1000x20k(benchmark::State& state) {
  BatchDb bdb;
  for (auto _ : state) {
    state.PauseTiming();
    if (!bdb.db().exec("UPDATE items SET summary = NULL")) {
      std::abort();
    }
    state.ResumeTiming();
    auto written = vt::summarizer::summarize_missing_items(bdb.db(), k_summary_limits, 1000);
    if (!written || *written != 1000) {
      state.SkipWithError("the pass did not write 1000 summaries");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

}  // namespace

BENCHMARK(BM_SplitNoEnd)->Arg(k_100k)->Arg(k_1m)->Arg(k_2m)->Unit(benchmark::kMillisecond);
// 600,000 bytes are exactly 100,000 one-word sentences.
BENCHMARK(BM_SplitOneWordSentences)->Arg(k_100k)->Arg(600000)->Arg(k_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitDottedRun)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeNoEnd)->Arg(k_100k)->Arg(k_1m)->Arg(k_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeOneWordSentences)->Arg(k_100k)->Arg(600000)->Arg(k_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeBatch1000x20k)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
