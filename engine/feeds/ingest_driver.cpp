#include "engine/feeds/ingest_driver.hpp"

#include "engine/exports/list_stats.hpp"
#include "engine/feeds/feed_task.hpp"
#include "shared/db.hpp"
#include "shared/schema.hpp"

#include <atomic>
#include <list>
#include <thread>

namespace vt::feeds {
namespace {

constexpr int64_t k_stats_days = 14;

struct RunningTask {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Joins every task on the way out, also when the spawning loop is left by an exception.
struct JoinAll {
  std::list<RunningTask>& running;
  ~JoinAll() {
    for (auto& t : running) {
      t.thread.join();
    }
  }
};

// Joins the tasks that have finished, so a long feed list does not keep ended threads around.
void reap_finished(std::list<RunningTask>& running) {
  for (auto it = running.begin(); it != running.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = running.erase(it);
    } else {
      ++it;
    }
  }
}

void run_guarded(const std::function<void(FeedTaskInput)>& task, FeedTaskInput input) noexcept {
  try {
    task(std::move(input));
  } catch (...) {
    // A task that ends abnormally is dropped like any other outcome.
  }
}

}  // namespace

void run_feed_tasks(
    const std::vector<std::string>& feed_urls, size_t concurrency,
    const std::function<FeedTaskInput(std::string feed_url, Semaphore::Permit permit)>& make_input,
    const std::function<void(FeedTaskInput)>& task) {
  auto semaphore = Semaphore::create(concurrency == 0 ? 1 : concurrency);
  std::list<RunningTask> running;
  JoinAll join_all{running};
  for (const std::string& url : feed_urls) {
    Semaphore::Permit permit = semaphore->acquire();
    reap_finished(running);
    FeedTaskInput input = make_input(url, std::move(permit));
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The input lives in a shared slot, so it survives a thread that cannot be started.
    auto slot = std::make_shared<FeedTaskInput>(std::move(input));
    try {
      std::thread thread([&task, slot, done]() noexcept {
        run_guarded(task, std::move(*slot));
        done->store(true);
      });
      running.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
      // No thread to be had: run this feed here rather than lose it.
      run_guarded(task, std::move(*slot));
    }
  }
}

Result<void> print_closing_stats(const std::string& db_path) {
  auto db = TRY(db::Database::open(db_path));
  TRY(db::init_db(db));
  return exports::print_stats(db, k_stats_days, false);
}

Result<void> run_feed_ingest(const std::string& db_path, const std::vector<std::string>& feed_urls,
                             size_t concurrency, const std::shared_ptr<net::HttpClient>& client,
                             const store::SourceMetaIndex& sources, Clock& clock) {
  const Timestamp ingest_time = clock.now();
  run_feed_tasks(
      feed_urls, concurrency,
      [&](std::string feed_url, Semaphore::Permit permit) {
        return FeedTaskInput{std::move(feed_url), db_path, std::move(permit), client, sources,
                             ingest_time,         &clock};
      },
      [](FeedTaskInput input) { ingest_feed_task(std::move(input)); });
  return print_closing_stats(db_path);
}

}  // namespace vt::feeds
