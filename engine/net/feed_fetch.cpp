/*
 * Downloads feeds and article pages through the HTTP client. A feed is fetched once and goes
 * straight to the parser with the charset its header names. A page request is first sorted by the
 * last two labels of its host: the guarded domain goes through a shared one-permit semaphore with
 * pauses and retries, while other hosts get a single plain request. Waiting goes through the clock
 * passed in.
 */
#include "engine/net/feed_fetch.hpp"

#include "engine/net/charset.hpp"
#include "engine/net/url.hpp"

#include <map>
#include <mutex>

namespace vt::net {
namespace {

constexpr std::chrono::seconds k_guard_pause{10};
constexpr int k_guard_attempts = 5;
constexpr uint64_t k_default_wait_base_s = 5;
constexpr uint64_t k_max_wait_s = 60;

Error status_failure(int status, std::string_view url) {
  return make_error("HTTP {} for {}", status_with_reason(status), url);
}

// base * 2^(attempt-1) seconds, 60 when that reaches 60 or does not fit.
uint64_t backoff_seconds(uint64_t base, int attempt) {
  // Attempts count from 1, and the shift is defined only up to attempt 64. With base 5 the waits
  // are 5, 10, 20 and 40, and the fifth, 80, is cut to 60. Base 0 gives no wait at all.
  uint64_t factor = uint64_t{1} << (attempt - 1);
  uint64_t wait = 0;
  if (__builtin_mul_overflow(base, factor, &wait) || wait >= k_max_wait_s) {
    return k_max_wait_s;
  }
  return wait;
}

Result<HttpResponse> guarded_fetch(const HttpClient& client, std::string_view url, std::string_view domain,
                                   Clock& clock) {
  // The permit is held until this function returns, whatever it returns.
  Semaphore::Permit permit = host_semaphore(domain)->acquire();
  // The pause comes after the permit is taken, so callers that queued up are also spaced out
  // instead of sending their requests back to back.
  clock.sleep_for(k_guard_pause);
  for (int attempt = 1;; ++attempt) {
    HttpResponse response = TRY(client.get(url));
    if (response.is_success()) {
      return response;
    }
    if (response.status != 429 && response.status != 503) {
      return status_failure(response.status, url);
    }
    // The base is chosen anew for each response, and the doubling applies to a server's value too:
    // "7" on the second attempt waits 14 seconds. A value that does not parse, such as a date,
    // counts as 5.
    uint64_t base = k_default_wait_base_s;
    if (auto raw = response.retry_after()) {
      base = parse_retry_after(*raw).value_or(k_default_wait_base_s);
    }
    clock.sleep_for(std::chrono::seconds(backoff_seconds(base, attempt)));
    if (attempt == k_guard_attempts) {
      return status_failure(response.status, url);
    }
  }
}

}  // namespace

Result<ParsedFeed> fetch_and_parse(const HttpClient& client, std::string_view url) {
  HttpResponse response = TRY(client.get(url));
  // Other statuses go on to the parser, where the body decides.
  if (response.status >= 400 && response.status <= 599) {
    return status_error(response);
  }
  std::optional<std::string> charset;
  if (auto ct = response.header("content-type")) {
    charset = charset_from_content_type(*ct);
  }
  auto feed = parse_feed(response.body, charset);
  if (!feed) {
    return std::move(feed).error().context("parse failed");
  }
  return feed;
}

std::string registered_domain(std::string_view host) {
  size_t last = host.rfind('.');
  if (last == std::string_view::npos) {
    return std::string(host);
  }
  // A dot at position 0 has nothing before it, and last - 1 would wrap round and find the same dot
  // again. For "a.b.co.uk" the dots found are at 6 and 3, so the text from 4 on is kept.
  size_t second = last == 0 ? std::string_view::npos : host.rfind('.', last - 1);
  return std::string(second == std::string_view::npos ? host : host.substr(second + 1));
}

std::shared_ptr<Semaphore> host_semaphore(std::string_view domain) {
  // Made on first use, never shrunk; the lock covers the lookup and the insert only.
  static std::mutex lock;
  // The transparent comparator lets a string_view be looked up without building a string. Entries
  // must stay in the table, as callers may drop their pointer while still holding a permit.
  static std::map<std::string, std::shared_ptr<Semaphore>, std::less<>> table;
  std::lock_guard guard(lock);
  auto it = table.find(domain);
  if (it == table.end()) {
    it = table.emplace(std::string(domain), Semaphore::create(1)).first;
  }
  return it->second;
}

std::optional<uint64_t> parse_retry_after(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c != '\t' && (c < 32 || c > 126)) {
      return std::nullopt;
    }
  }
  // Only one plus sign is taken off, so "++30" fails at the digit check and "+" alone is empty.
  std::string_view digits = raw.starts_with('+') ? raw.substr(1) : raw;
  if (digits.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // A number too large for 64 bits is refused instead of wrapping to a small wait.
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

Result<HttpResponse> fetch_with_host_guard(const HttpClient& client, std::string_view url, Clock& clock,
                                           std::string_view guarded_domain) {
  Url parsed = TRY(Url::parse(url));
  // A URL without a host gives an empty domain.
  std::string domain = registered_domain(parsed.host().value_or(""));
  if (domain == guarded_domain) {
    return guarded_fetch(client, url, domain, clock);
  }
  HttpResponse response = TRY(client.get(url));
  if (!response.is_success()) {
    return status_failure(response.status, url);
  }
  return response;
}

}  // namespace vt::net
