#pragma once

#include "engine/net/http.hpp"
#include "engine/twitter/x_api.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"
#include "shared/semaphore.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::twitter {

// What one timeline task owns until it ends; dropping it gives the permit back.
struct TimelineTask {
  XTaskBase x;
  std::string user;  // as written in the file, without "@"
  bool exclude_retweets = true;
  bool exclude_replies = true;
  Semaphore::Permit permit;
};

// Reads the user's posts newer than the checkpoint and stores the new ones as items of
// "twitter:@{user}" on a connection of its own; resolves the user id once and caches it.
// The checkpoint moves to the answer's newest post only when every post was stored or already
// there. Prints its outcome or failure ("[twitter] ..."); never fails.
void ingest_twitter_users(TimelineTask task);

// The cached X user id of a user name; nothing when none is cached.
Result<std::optional<std::string>> load_twitter_user_id(db::Database& db, std::string_view user);
Result<void> save_twitter_user_id(db::Database& db, std::string_view user, std::string_view user_id);

// The checkpoint of a label: the newest post id seen; nothing for no row or a NULL value.
Result<std::optional<std::string>> load_twitter_since_id(db::Database& db, std::string_view label);
Result<void> save_twitter_since_id(db::Database& db, std::string_view label, std::string_view since_id);

// The query of one timeline call: page size, fields, the exclusions that are on, and the
// checkpoint when it holds only the digits 0-9.
QueryFields timeline_fields(uint64_t max_results, bool exclude_retweets, bool exclude_replies,
                            const std::optional<std::string>& since_id);

// Longest wait taken from one rate-limit answer, and how many such answers a task waits out.
inline constexpr int64_t k_max_rate_limit_wait_s = 15 * 60;
inline constexpr int k_max_rate_limit_passes = 5;
// Attempts of a run of transfer failures.
inline constexpr int k_max_attempts = 5;

// The wait after a 429 at pass `attempt` (1 for the first request): from x-rate-limit-reset
// when it is an unsigned decimal number (reset - now + 2 s when the reset lies ahead, else
// 5 s), else a back-off of 2^min(attempt, 6) s; never more than k_max_rate_limit_wait_s.
struct RateLimitWait {
  int64_t seconds = 0;
  bool from_reset = false;
};
RateLimitWait rate_limit_wait(const std::optional<std::string>& reset_header, int64_t now_s, int attempt);

// Sends the timeline request until it gets a success, retrying transfer failures (2, 4, 8,
// 16 s) and waiting out 429 answers on the clock. Fails with the last transfer error, the
// 401/403/other status message (with the answer's body), or after k_max_rate_limit_passes
// 429 answers.
Result<net::HttpResponse> fetch_timeline(const XTaskBase& x, const net::HttpRequest& request);

}  // namespace vt::twitter
