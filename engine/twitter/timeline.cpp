/*
 * Fetches one user's newer posts and stores them, keeping two small tables that make later runs
 * cheaper: user name to X id, and label to newest post id. ingest_twitter_users opens its own
 * database, resolves the id, loads the checkpoint, sends one timeline request through
 * fetch_timeline, stores the posts and only then moves the checkpoint. fetch_timeline does the
 * retrying and sleeping, with rate_limit_wait working out each 429 pause. Failures end the task
 * with a console line, and text from the server or the transfer passes through without_token
 * first.
 */
#include "engine/twitter/timeline.hpp"

#include "engine/twitter/answers.hpp"
#include "engine/twitter/post_store.hpp"
#include "shared/console.hpp"
#include "shared/schema.hpp"
#include "shared/time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace vt::twitter {
namespace {

constexpr const char* k_load_user_sql = "SELECT user_id FROM twitter_users WHERE username=?1";
// The conflict clause needs a unique username in the table; a second save then overwrites the id
// instead of failing.
constexpr const char* k_save_user_sql =
    "INSERT INTO twitter_users(username, user_id) VALUES (?1, ?2) "
    "ON CONFLICT(username) DO UPDATE SET user_id=excluded.user_id";
// Leaving out NULL rows makes a label without a checkpoint look the same as a label never seen.
constexpr const char* k_load_since_sql =
    "SELECT since_id FROM twitter_checkpoints WHERE label=?1 AND since_id IS NOT NULL";
constexpr const char* k_save_since_sql =
    "INSERT INTO twitter_checkpoints(label, since_id) VALUES (?1, ?2) "
    "ON CONFLICT(label) DO UPDATE SET since_id=excluded.since_id";

// Keeps two cases apart: a database error comes back as a failed Result, a missing row as a
// successful one holding no text.
Result<std::optional<std::string>> load_text(db::Database& db, const char* sql, std::string_view key) {
  auto st = TRY(db.cached(sql));
  st.bind(1, key);
  if (!TRY(st.step())) {
    return std::optional<std::string>();
  }
  return st.get_optional_text(0);
}

Result<void> upsert(db::Database& db, const char* sql, std::string_view key, std::string_view value) {
  auto st = TRY(db.cached(sql));
  return st.bind(1, key).bind(2, value).run();
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// x-rate-limit-reset as whole seconds since the epoch: digits, with an optional leading "+".
std::optional<uint64_t> parse_reset(std::string_view text) {
  // from_chars accepts no plus sign, so it is dropped first; a lone "+" leaves an empty text and
  // counts as no number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

int64_t whole_seconds(Timestamp t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

// The body of a refusal as text; the token cut out in case the server repeats it.
std::string refusal_body(const net::HttpResponse& response, std::string_view token) {
  return without_token(response.text(), token);
}

// Builds the final error for a status that is not retried. 401 and 403 get their own wording
// because they point to the token or the plan; other statuses show the plain status text.
Error refusal(const net::HttpResponse& response, std::string_view token) {
  const std::string body = refusal_body(response, token);
  switch (response.status) {
    case 401:
      return make_error("Twitter 401 Unauthorized \u2013 token/app lacks access. {}", body);
    case 403:
      return make_error("Twitter 403 Forbidden \u2013 plan/permissions block endpoint. {}", body);
    default:
      return make_error("Twitter HTTP {}: {}", response.status_text(), body);
  }
}

// The user's X id: from the cache, else from one lookup request whose id is then cached.
// Prints why when there is none.
std::optional<std::string> resolve_user_id(db::Database& db, const TimelineTask& task) {
  const XTaskBase& x = task.x;
  // A failed cache read is treated like a miss: the lookup request below still finds the id.
  if (auto cached = load_twitter_user_id(db, task.user); cached && *cached) {
    return **cached;
  }
  // Sent once, without the retries of fetch_timeline, so even a 429 here ends this user's task.
  // The name is encoded as one path segment, which keeps a "/" or "?" in it from changing the
  // endpoint.
  auto response = x.client->send(x_get(x, "/2/users/by/username/" + net::encode_path_segment(task.user)));
  if (!response) {
    err("[twitter] {}: {}", task.user, without_token(response.error().message(), x.bearer));
    return std::nullopt;
  }
  if (!response->is_success()) {
    err("[twitter] {}: resolve id failed {} {}", task.user, response->status_text(),
        refusal_body(*response, x.bearer));
    return std::nullopt;
  }
  auto id = read_user_id_answer(response->body);
  if (!id) {
    err("[twitter] {} json: {}", task.user, without_token(id.error().message(), x.bearer));
    return std::nullopt;
  }
  if (!*id) {
    err("[twitter] {}: no id in response", task.user);
    return std::nullopt;
  }
  (void)save_twitter_user_id(db, task.user, **id);  // a lost cache row only costs a lookup
  return *id;
}

}  // namespace

Result<std::optional<std::string>> load_twitter_user_id(db::Database& db, std::string_view user) {
  return load_text(db, k_load_user_sql, user);
}

Result<void> save_twitter_user_id(db::Database& db, std::string_view user, std::string_view user_id) {
  return upsert(db, k_save_user_sql, user, user_id);
}

Result<std::optional<std::string>> load_twitter_since_id(db::Database& db, std::string_view label) {
  return load_text(db, k_load_since_sql, label);
}

Result<void> save_twitter_since_id(db::Database& db, std::string_view label, std::string_view since_id) {
  return upsert(db, k_save_since_sql, label, since_id);
}

QueryFields timeline_fields(uint64_t max_results, bool exclude_retweets, bool exclude_replies,
                            const std::optional<std::string>& since_id) {
  QueryFields fields = {{"max_results", std::to_string(timeline_page_size(max_results))},
                        {"tweet.fields", k_tweet_fields}};
  // With both flags on the value is "retweets,replies"; with one on it is that word alone, and
  // with none the field is left out.
  if (exclude_retweets || exclude_replies) {
    std::string words = exclude_retweets ? "retweets" : "";
    if (exclude_replies) {
      words += words.empty() ? "replies" : ",replies";
    }
    fields.emplace_back("exclude", std::move(words));
  }
  // A checkpoint with other characters is left out, so the call asks without a lower bound and
  // posts already stored are skipped when storing.
  if (since_id && all_digits(*since_id)) {
    fields.emplace_back("since_id", *since_id);
  }
  return fields;
}

// With now at 1000, a reset of 1060 gives 60 + 2 = 62 s, a reset of 990 gives 5 s, and a reset of
// 5000 gives 900 + 2, cut to 900 by the last step. Without a usable header, attempt 3 gives 8 s.
RateLimitWait rate_limit_wait(const std::optional<std::string>& reset_header, int64_t now_s, int attempt) {
  RateLimitWait wait;
  if (std::optional<uint64_t> reset = reset_header ? parse_reset(*reset_header) : std::nullopt) {
    // The comparison below is unsigned, so a clock before the epoch counts as 0 instead of
    // wrapping to a huge number.
    const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(now_s, 0));
    wait.from_reset = true;
    // The cap comes before the cast, so a reset near the 64-bit limit cannot overflow the signed
    // wait.
    wait.seconds = *reset > now
                       ? static_cast<int64_t>(std::min<uint64_t>(*reset - now, k_max_rate_limit_wait_s)) + 2
                       : 5;
  } else {
    // The clamp keeps the shift between 0 and 6, so the back-off stays between 1 and 64 s.
    wait.seconds = int64_t{1} << std::clamp(attempt, 0, 6);
  }
  wait.seconds = std::min(wait.seconds, k_max_rate_limit_wait_s);
  return wait;
}

Result<net::HttpResponse> fetch_timeline(const XTaskBase& x, const net::HttpRequest& request) {
  // Counts each send whatever its outcome; both the transfer back-off and rate_limit_wait read it.
  int attempt = 0;
  int rate_limited = 0;
  while (true) {
    ++attempt;
    auto response = x.client->send(request);
    if (!response) {
      std::string reason = without_token(response.error().message(), x.bearer);
      // Checked before the wait, so the last failure returns at once: sends 1 to 4 are followed by
      // 2, 4, 8 and 16 s, and a fifth failure gives up.
      if (attempt >= k_max_attempts) {
        return Error(std::move(reason));
      }
      const int64_t wait_s = int64_t{1} << attempt;
      err("[twitter] error: {} \u2014 retry {}s", reason, wait_s);
      x.clock->sleep_for(std::chrono::seconds(wait_s));
      continue;
    }
    if (response->is_success()) {
      return std::move(response).value();
    }
    if (response->status != 429) {
      return refusal(*response, x.bearer);
    }
    // Counted before the comparison, so five 429 answers are waited out and the sixth fails. At
    // 900 s each, that is up to 75 minutes, during which the task keeps its permit.
    if (++rate_limited > k_max_rate_limit_passes) {
      return make_error("Twitter HTTP {}: still rate limited after {} waits", response->status_text(),
                        k_max_rate_limit_passes);
    }
    RateLimitWait wait =
        rate_limit_wait(response->header("x-rate-limit-reset"), whole_seconds(x.clock->now()), attempt);
    err("[twitter] 429 \u2014 {} {}s", wait.from_reset ? "sleeping" : "backoff", wait.seconds);
    x.clock->sleep_for(std::chrono::seconds(wait.seconds));
  }
}

void ingest_twitter_users(TimelineTask task) {
  const XTaskBase& x = task.x;
  auto db = db::Database::open(x.db_path);
  if (!db) {
    err("[twitter] db open err: {}", db.error().message());
    return;
  }
  (void)db::init_db(*db);  // a database that cannot take it fails at its first use instead
  std::optional<std::string> user_id = resolve_user_id(*db, task);
  if (!user_id) {
    return;
  }
  // One label serves as both the source of the stored items and the key of the checkpoint;
  // changing its form would orphan saved checkpoints.
  const std::string label = "twitter:@" + task.user;
  auto since = load_twitter_since_id(*db, label);
  // An unreadable checkpoint counts as none, which costs a larger answer but not the run.
  const QueryFields fields = timeline_fields(x.max_results, task.exclude_retweets, task.exclude_replies,
                                             since ? *since : std::nullopt);
  auto response =
      fetch_timeline(x, x_get(x, "/2/users/" + net::encode_path_segment(*user_id) + "/tweets", fields));
  if (!response) {
    err("[twitter] {}: {}", task.user, response.error().message());
    return;
  }
  auto answer = read_posts_answer(response->body);
  if (!answer) {
    err("[twitter] {} json: {}", task.user, without_token(answer.error().message(), x.bearer));
    return;
  }
  if (answer->data == DataMember::not_list) {
    // Taking newest_id from such an answer would skip posts that were never read.
    err("[twitter] {} json: `data` is not a list", task.user);
    return;
  }
  // Taken once, so all posts of this answer carry the same first-seen time.
  const std::string first_seen = format_time_text(x.clock->now());
  StoreTally tally = store_posts(*db, label, answer->posts, [&first_seen] { return first_seen; });
  // A post that could not be stored keeps the checkpoint where it was, so the next run asks
  // for it again; the posts it gets twice are skipped as stored.
  if (answer->newest_id && tally.failed == 0) {
    (void)save_twitter_since_id(*db, label, *answer->newest_id);
  }
  out("[+] Twitter @{}: {} tweets stored", task.user, tally.stored);
}

}  // namespace vt::twitter
