/*
 * Spreads a list of feeds over concurrent tasks and closes the run with statistics.
 * run_feed_ingest builds one FeedTaskInput per URL and passes it through run_feed_tasks, which
 * returns only when every task has ended, so the statistics are read after the last write of the
 * run.
 */
#include "engine/feeds/ingest_driver.hpp"

#include "engine/exports/list_stats.hpp"
#include "engine/feeds/feed_task.hpp"
#include "shared/bounded_tasks.hpp"
#include "shared/db.hpp"
#include "shared/schema.hpp"

namespace vt::feeds {
namespace {

constexpr int64_t k_stats_days = 14;

}  // namespace

void run_feed_tasks(
    const std::vector<std::string>& feed_urls, size_t concurrency,
    const std::function<FeedTaskInput(std::string feed_url, Semaphore::Permit permit)>& make_input,
    const std::function<void(FeedTaskInput)>& task) {
  // The permit moves into the task's input, which ties the slot to the life of that input.
  run_bounded_tasks(feed_urls.size(), concurrency, [&](size_t i, Semaphore::Permit permit) {
    task(make_input(feed_urls[i], std::move(permit)));
  });
}

Result<void> print_closing_stats(const std::string& db_path) {
  auto db = TRY(db::Database::open(db_path));
  TRY(db::init_db(db));
  return exports::print_stats(db, k_stats_days, false);
}

Result<void> run_feed_ingest(const std::string& db_path, const std::vector<std::string>& feed_urls,
                             size_t concurrency, const std::shared_ptr<net::HttpClient>& client,
                             const store::SourceMetaIndex& sources, Clock& clock) {
  // Read once, before any task starts, so all items new in this run share one first-seen time
  // however long the feeds take.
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
