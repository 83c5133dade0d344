#pragma once

#include "engine/feeds/ingest_driver.hpp"
#include "engine/net/feed.hpp"
#include "engine/net/http.hpp"
#include "shared/clock.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vt::feeds {

// Ingests one feed: fetch and parse, then for each entry fetch the article, make its text,
// store it and run the item analyses. Reports everything on the console ("[ingest-all] ...",
// "[!] ..."); one entry's failure never ends the task.
void ingest_feed_task(FeedTaskInput input);

// The fixed source name of the security magazine's feeds.
std::string_view special_source_name();

// The source name of a feed's items: its title (as given), else the feed URL; a name that
// starts with "http" on the security magazine's host becomes `special_source_name()`.
std::string feed_source_name(const net::ParsedFeed& feed, std::string_view feed_url);

// The wait before the one retry after a 429: the Retry-After seconds when the value reads as
// plain decimal seconds (at most 300 s are honoured), else 1.2 s.
std::chrono::milliseconds retry_after_wait(const std::optional<std::string>& retry_after);

// The article page on the ordinary road: one GET, one retry after 429. Every failure prints
// its "[!] ..." line and gives the empty body.
std::string fetch_article_body(const net::HttpClient& client, const std::string& link, Clock& clock);

}  // namespace vt::feeds
