// X API answers of 100 KB and 1 MB, ordinary and hostile: the readers must stay linear (the
// 1 MB case about 10x the 100 KB one). The last case runs a whole search task against a
// loopback API into a fresh database: reading, storing and indicator extraction (it prints one
// summary line per run).

#include "engine/twitter/answers.hpp"
#include "engine/twitter/search.hpp"
#include "engine/twitter/twitter_arms.hpp"
#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "tests/support/fixture_server.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// Builds an answer of distinct posts until the body reaches `bytes`, so it ends at most one post
// and the closing members beyond the target. The index feeds the ids, addresses, host names and
// hashes, which gives extraction new work in each post; the address pair repeats after 1000 posts,
// the common period of 250 and 200.
std::string posts_answer(size_t bytes) {
  std::string body = R"({"data":[)";
  for (int i = 0; body.size() < bytes; ++i) {
    body += fmt::format(
        R"({}{{"edit_history_tweet_ids":["{}"],"author_id":"42","created_at":"2025-12-30T08:00:00.000Z",)"
        R"("id":"{}","lang":"en","text":"#apt beacon to 185.220.{}.{} hxxps://c2-{}.example/gate.php )"
        R"(sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b78{:06}\n\u00e9 more text"}})",
        i == 0 ? "" : ",", 1790000000000000000LL + i, 1790000000000000000LL + i, i % 250, i % 200, i,
        i % 999999);
  }
  return body + R"(],"meta":{"newest_id":"1790000000000000000","result_count":100}})";
}

// Every level opened inside a member the reader skips.
std::string deep_answer(size_t bytes) {
  // The 64 bytes leave room for the members around the brackets, so `bytes` must not be smaller,
  // or the unsigned subtraction wraps. 102400 gives 51168 levels.
  size_t depth = (bytes - 64) / 2;
  return R"({"includes":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"data":[]})";
}

// One post text made of escapes and surrogate pairs.
std::string escaped_answer(size_t bytes) {
  std::string text;
  while (text.size() < bytes - 64) {
    // The raw string keeps the backslashes, so 26 bytes of input decode to 9 bytes of UTF-8.
    text += R"(\ud83d\ude00\u0041\n\t\"\\)";
  }
  return R"({"data":[{"id":"1","text":")" + text + R"("}]})";
}

// The members the reader wants, repeated: each repeat replaces the one before.
std::string repeated_members_answer(size_t bytes) {
  std::string body = R"({"data":[{"id":"1","text":"t")";
  while (body.size() < bytes - 64) {
    // One round is 64 bytes, so the 100 KB case holds about 1600 repeats inside a single post
    // object.
    body += R"(,"id":"12345678","text":"again","author_id":"7","created_at":"x")";
  }
  return body + R"(}],"meta":{"newest_id":"1"}})";
}

// The body is made once, ahead of the timed loop, so only the reading is measured.
void read_case(benchmark::State& state, const std::function<std::string(size_t)>& make) {
  const std::string body = make(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto answer = vt::twitter::read_posts_answer(body);
    if (!answer) {
      // SkipWithError does not leave a range-for loop by itself, hence the break.
      state.SkipWithError(answer.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  // Uses the real body length, since the makers do not hit the requested size exactly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_ReadPosts(benchmark::State& s) {
  read_case(s, posts_answer);
}
void BM_ReadDeepNesting(benchmark::State& s) {
  read_case(s, deep_answer);
}
void BM_ReadEscapedText(benchmark::State& s) {
  read_case(s, escaped_answer);
}
void BM_ReadRepeatedMembers(benchmark::State& s) {
  read_case(s, repeated_members_answer);
}

void BM_SearchTaskStores(benchmark::State& state) {
  const std::string body = posts_answer(static_cast<size_t>(state.range(0)));
  vt::test::FixtureServer server;
  // Each GET gets the same body whatever its path. The handler borrows `body`, which is declared
  // before the server and so outlives it.
  server.server().Get(".*", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  server.start();
  auto client = *vt::net::HttpClient::create(vt::twitter::x_client_config("bench", 60));
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("x-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto semaphore = vt::Semaphore::create(1);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new file per run makes the task insert its rows instead of meeting those of the run
    // before.
    const std::string db_path = (dir / fmt::format("ti-{}.db", run++)).string();
    {
      // The schema is set up in a block of its own with the clock paused; the task is given the
      // path, not this connection.
      auto db = vt::db::Database::open(db_path);
      (void)vt::db::init_db(*db);
    }
    state.ResumeTiming();
    vt::twitter::ingest_twitter_search(
        vt::twitter::SearchTask{{db_path, "bench-token", client, server.url(""), 100, &vt::system_clock()},
                                {"twitter:#apt", "#apt"},
                                semaphore->acquire()});
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// The sizes are 102400 and 1048576, so a linear reader shows a factor of about 10.24.
constexpr int64_t k_100k = 100 * 1024;
constexpr int64_t k_1m = 1024 * 1024;

BENCHMARK(BM_ReadPosts)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDeepNesting)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEscapedText)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRepeatedMembers)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond);
// The fixed count bounds the number of database files, which stay on disk until the loop is over.
BENCHMARK(BM_SearchTaskStores)->Arg(k_100k)->Arg(k_1m)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
