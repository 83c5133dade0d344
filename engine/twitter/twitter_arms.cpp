/*
 * Runs the two Twitter commands, which differ only in what they make a task of: a search query or
 * a user. Both call start_arm for the settings, the token and one HTTP client, then hand
 * run_bounded_tasks a callback that builds a task from a copy of that base and the permit it was
 * given. Failures before the first task are returned to the caller; the tasks print their own.
 */
#include "engine/twitter/twitter_arms.hpp"

#include "engine/twitter/search.hpp"
#include "engine/twitter/settings.hpp"
#include "engine/twitter/timeline.hpp"
#include "shared/bounded_tasks.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vt::twitter {
namespace {

constexpr std::string_view k_search_agent = "VorNE-TI/0.2 (TwitterIngest)";
constexpr std::string_view k_users_agent = "VorNE-TI/0.2 (TwitterUsers)";

// The settings, the token and the client every arm starts from.
struct ArmStart {
  TwitterSettings settings;
  XTaskBase base;
};

// Settings come first because the file may hold the token, and the token is checked before a
// client is built. The two options rank differently: the command line's bearer beats the file's,
// while the file's max_results beats the command line's.
Result<ArmStart> start_arm(const std::string& file, const std::optional<std::string>& cli_bearer,
                           uint64_t cli_max_results, std::string_view agent, uint64_t timeout_s,
                           const TwitterRun& run) {
  ArmStart start{TRY(load_twitter_settings(file)), {}};
  std::optional<std::string> bearer = default_twitter_bearer(read_bearer_setting(cli_bearer, start.settings));
  if (!bearer) {
    return missing_bearer_error();
  }
  // Filled by position, so the order must match the fields of XTaskBase. The clock is only pointed
  // to and must outlive the tasks.
  start.base = XTaskBase{run.db_path,
                         std::move(*bearer),
                         TRY(net::HttpClient::create(x_client_config(agent, timeout_s))),
                         run.api_base,
                         start.settings.max_results.value_or(cli_max_results),
                         &run.clock};
  return start;
}

}  // namespace

net::HttpClientConfig x_client_config(std::string_view user_agent, uint64_t timeout_s) {
  net::HttpClientConfig config;
  config.user_agent = std::string(user_agent);
  config.timeout = std::chrono::seconds(timeout_s);
  config.max_body_bytes = k_x_body_cap;
  return config;
}

Result<void> cmd_ingest_twitter(const cli::IngestTwitter& args, const TwitterRun& run) {
  ArmStart start =
      TRY(start_arm(args.twitter, args.bearer, args.max_results, k_search_agent, args.timeout, run));
  const std::vector<SearchQuery> queries =
      search_queries(start.settings, start.settings.lang.value_or(args.lang));
  // The callback borrows start and queries, so it must not run after this function returns. Each
  // task copies the base, but the copies share one client through its shared_ptr.
  run_bounded_tasks(queries.size(), args.concurrency, [&](size_t i, Semaphore::Permit permit) {
    ingest_twitter_search(SearchTask{start.base, queries[i], std::move(permit)});
  });
  return ok();
}

Result<void> cmd_ingest_twitter_users(const cli::IngestTwitterUsers& args, const TwitterRun& run) {
  ArmStart start =
      TRY(start_arm(args.twitter, args.bearer, args.max_results, k_users_agent, args.timeout, run));
  // The file's value wins when present, even when it is false; the command line only fills a gap.
  const bool exclude_retweets = start.settings.exclude_retweets.value_or(args.exclude_retweets);
  const bool exclude_replies = start.settings.exclude_replies.value_or(args.exclude_replies);
  const std::vector<std::string>& users = start.settings.users;
  run_bounded_tasks(users.size(), args.concurrency, [&](size_t i, Semaphore::Permit permit) {
    ingest_twitter_users(
        TimelineTask{start.base, users[i], exclude_retweets, exclude_replies, std::move(permit)});
  });
  return ok();
}

}  // namespace vt::twitter
