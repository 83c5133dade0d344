#include "engine/feeds/ingest_arms.hpp"

#include "engine/exports/recent_exports.hpp"
#include "engine/exports/retention.hpp"
#include "engine/exports/webhook.hpp"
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

// The client of `ingest` and `auto-export`: the ingest user agent and the command's --timeout.
Result<std::shared_ptr<net::HttpClient>> make_ingest_client(std::string_view user_agent, uint64_t timeout) {
  net::HttpClientConfig config;
  config.user_agent = std::string(user_agent);
  config.timeout = std::chrono::seconds(timeout);
  return net::HttpClient::create(std::move(config));
}

// The --feeds file as written on the command line; a missing or malformed one is the error.
Result<store::Feeds> read_feed_list(const std::string& path) {
  std::string feeds_text = TRY(paths::read_file(path));
  return store::parse_feeds(feeds_text);
}

// Each output of `auto-export` holds at most this many rows.
constexpr int64_t k_auto_export_rows = 100000;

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
  auto client = TRY(make_ingest_client(startup.ingest_user_agent, args.timeout));
  store::Feeds feeds = TRY(read_feed_list(args.feeds));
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

Result<void> cmd_auto_export(db::Database& db, const cli::AutoExport& args, const IngestStartup& startup) {
  auto client = TRY(make_ingest_client(startup.ingest_user_agent, args.timeout));
  // Unlike `ingest`, the list is used as written: a URL listed twice is fetched twice.
  store::Feeds feeds = TRY(read_feed_list(args.feeds));
  store::SourceMetaIndex sources = read_ingest_sources(args.sources);
  TRY(run_feed_ingest(startup.db_path_text, feeds.feeds, args.concurrency, client, sources, startup.clock));
  TRY(exports::apply_retention(db, startup.clock));

  // Joined with "/" as plain text, whatever the folder ends with; the folder is not created.
  const std::string articles = fmt::format("{}/articles_{}d.csv", args.out_dir, args.days);
  const std::string iocs = fmt::format("{}/iocs_{}d.csv", args.out_dir, args.days);
  TRY(exports::write_articles_csv(db, articles, k_auto_export_rows, args.include_junk, args.days));
  TRY(exports::write_iocs_csv(db, iocs, k_auto_export_rows, args.include_junk, args.days));
  out("[+] Wrote {}", articles);
  out("[+] Wrote {}", iocs);
  if (!args.webhook_url) {
    return ok();
  }
  const nlohmann::json document =
      TRY(exports::build_webhook_iocs_json(db, args.include_junk, args.days, k_auto_export_rows));
  return exports::push_webhook_iocs(*client, *args.webhook_url, args.webhook_header, document);
}

}  // namespace vt::feeds
