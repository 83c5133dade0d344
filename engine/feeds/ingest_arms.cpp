#include "engine/feeds/ingest_arms.hpp"

#include "engine/feeds/feed_task.hpp"
#include "engine/feeds/ingest_driver.hpp"
#include "engine/feeds/windowed_task.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace vt::feeds {
namespace {

void print_dropped(std::string_view heading, const std::vector<std::string>& urls) {
  if (!urls.empty()) {
    err("[feeds] {}:\n  - {}", heading, fmt::join(urls, "\n  - "));
  }
}

// The --sources file as written on the command line; anything unreadable is an empty map.
// Keys go through the same normalisation as the start-up index.
store::SourceMetaIndex read_ingest_sources(const std::string& path) {
  auto text = paths::read_file(path);
  if (!text) {
    return {};
  }
  auto sources = store::parse_sources(*text);
  if (!sources) {
    return {};
  }
  return store::build_source_meta_index(std::move(sources).value());
}

}  // namespace

std::vector<std::string> dedupe_feed_urls(const std::vector<std::string>& urls) {
  std::unordered_set<std::string> seen_text;
  std::unordered_set<std::string> seen_key;
  std::vector<std::string> unique;
  std::vector<std::string> exact_dupes;
  std::vector<std::string> host_path_dupes;
  for (const std::string& url : urls) {
    if (!seen_text.insert(url).second) {
      exact_dupes.push_back(url);
      continue;
    }
    auto parsed = net::Url::parse(url);
    if (!parsed) {
      unique.push_back(url);
      continue;
    }
    // Hosts of non-web schemes keep their letter case in the parser; the key ignores it.
    std::string key = text::ascii_lower(parsed->host().value_or("")) + parsed->path();
    if (seen_key.insert(std::move(key)).second) {
      unique.push_back(url);
    } else {
      host_path_dupes.push_back(url);
    }
  }
  err("[feeds] loaded: {} unique | dropped exact dupes: {} | dropped host/path dupes: {}", unique.size(),
      exact_dupes.size(), host_path_dupes.size());
  print_dropped("exact duplicates removed", exact_dupes);
  print_dropped("host/path duplicates removed", host_path_dupes);
  return unique;
}

Result<void> cmd_ingest(db::Database& db, const cli::Ingest& args, const IngestStartup& startup) {
  (void)db;  // the tasks open their own connections
  net::HttpClientConfig config;
  config.user_agent = std::string(startup.ingest_user_agent);
  config.timeout = std::chrono::seconds(args.timeout);
  auto client = TRY(net::HttpClient::create(std::move(config)));

  std::string feeds_text = TRY(paths::read_file(args.feeds));
  store::Feeds feeds = TRY(store::parse_feeds(feeds_text));
  std::vector<std::string> unique = dedupe_feed_urls(feeds.feeds);
  store::SourceMetaIndex sources = read_ingest_sources(args.sources);
  return run_feed_ingest(startup.db_path_text, unique, args.concurrency, client, sources, startup.clock);
}

Result<void> cmd_ingest_yesterday_only(db::Database& db, const cli::IngestYesterdayOnly& args,
                                       const IngestStartup& startup) {
  (void)db;
  (void)args;
  const Timestamp ingest_time = startup.clock.now();
  const IngestWindow window = make_ingest_window(ingest_time);
  out("[ingest] window UTC(yesterday) \u2192 UTC: {} to {}", window_bound_text(window.start),
      window_bound_text(window.end));
  run_feed_tasks(
      startup.feeds, startup.cli.concurrency,
      [&](std::string feed_url, Semaphore::Permit permit) {
        return FeedTaskInput{std::move(feed_url), startup.db_path_text, std::move(permit), startup.client,
                             startup.sources,     ingest_time,          &startup.clock};
      },
      [window](FeedTaskInput input) { ingest_feed_window_task(std::move(input), window); });
  return print_closing_stats(startup.db_path_text);
}

}  // namespace vt::feeds
