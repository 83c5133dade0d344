#pragma once

#include "engine/feeds/ingest_driver.hpp"
#include "engine/net/feed.hpp"
#include "shared/time.hpp"

#include <string>

namespace vt::feeds {

// The entries `ingest-yesterday-only` takes: start <= entry time < end.
struct IngestWindow {
  Timestamp start;
  Timestamp end;
};

// The three whole UTC days before the day of `now`: end is that day's 00:00:00 UTC, start
// 72 hours earlier.
IngestWindow make_ingest_window(Timestamp now);

// True when the entry's time (published, else updated) lies in the window; false without one.
bool entry_in_window(const net::FeedEntry& entry, const IngestWindow& window);

// "2026-03-01 00:00:00 UTC"
std::string window_bound_text(Timestamp t);

// The feed task of `ingest-yesterday-only`: as `ingest_feed_task`, for the entries of the
// window only, with "[ingest]" lines and the site-rule text preferred on the site-rule host.
void ingest_feed_window_task(FeedTaskInput input, IngestWindow window);

}  // namespace vt::feeds
