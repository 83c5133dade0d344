#pragma once

#include "engine/net/feed.hpp"
#include "engine/net/http.hpp"
#include "shared/clock.hpp"
#include "shared/host_settings.hpp"
#include "shared/result.hpp"
#include "shared/semaphore.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vt::net {

// Downloads one feed (one GET, no retry) and parses it. Fails with the client's error, its
// status error for 400 to 599, or "parse failed" over the parser's error.
Result<ParsedFeed> fetch_and_parse(const HttpClient& client, std::string_view url);

// The host's last two dot-separated labels ("a.b.co.uk" gives "co.uk"); a host with fewer
// than two labels is returned unchanged. No public-suffix list.
std::string registered_domain(std::string_view host);

// The process-wide semaphore of a registered domain, made with one permit on first request
// and kept until the process ends. Only the guarded fetch looks domains up.
std::shared_ptr<Semaphore> host_semaphore(std::string_view domain);

// Seconds of a Retry-After value: every byte a tab or visible ASCII, an optional "+" and
// decimal digits fitting in 64 bits. None for anything else (dates, signs, fractions).
std::optional<uint64_t> parse_retry_after(std::string_view raw);

// Fetches an article page. On the guarded domain: one request at a time in the process, a
// 10 s pause first, up to 5 attempts on 429/503 with waits from Retry-After or 5 s doubled
// (at most 60 s). Elsewhere one request. Gives a 2xx response or an error ("HTTP 404 Not
// Found for URL", the client's error, the URL parser's error).
Result<HttpResponse> fetch_with_host_guard(const HttpClient& client, std::string_view url, Clock& clock,
                                           std::string_view guarded_domain = settings::k_guarded_news_domain);

}  // namespace vt::net
