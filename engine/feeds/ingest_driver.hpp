#pragma once

#include "engine/net/http.hpp"
#include "engine/store/sources.hpp"
#include "shared/clock.hpp"
#include "shared/result.hpp"
#include "shared/semaphore.hpp"
#include "shared/time.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt::feeds {

// What one feed task owns from its start to its end. Dropping it gives the permit back.
struct FeedTaskInput {
  std::string feed_url;
  std::string db_path;
  Semaphore::Permit permit;
  std::shared_ptr<net::HttpClient> client;
  store::SourceMetaIndex sources;
  Timestamp ingest_time;
  // Every wait of the task (Retry-After, the guarded host's pauses) goes through it.
  Clock* clock = &system_clock();
};

// Runs `task` once per feed URL, in list order, each on a thread of its own, at most
// `concurrency` at a time (0 counts as 1): a permit is taken before each thread starts and is
// released when the task ends, however it ends; `make_input` runs on the task's thread.
// Returns when every task has ended. An exception of a task (or of its `make_input`) is
// dropped; it stops neither the other tasks nor the caller.
void run_feed_tasks(
    const std::vector<std::string>& feed_urls, size_t concurrency,
    const std::function<FeedTaskInput(std::string feed_url, Semaphore::Permit permit)>& make_input,
    const std::function<void(FeedTaskInput)>& task);

// Ingests every feed with one task per feed (at most `concurrency` at once), all with one
// ingest time, then prints the 14-day statistics on a connection of its own. Fails only when
// that last step (open, schema batch, statistics) fails.
Result<void> run_feed_ingest(const std::string& db_path, const std::vector<std::string>& feed_urls,
                             size_t concurrency, const std::shared_ptr<net::HttpClient>& client,
                             const store::SourceMetaIndex& sources, Clock& clock = system_clock());

// The closing statistics of a feed ingest: 14 days, junk left out, on a new connection.
Result<void> print_closing_stats(const std::string& db_path);

}  // namespace vt::feeds
