/*
 * Runs the shared feed task on entries dated inside a fixed window, with entry_in_window handed to
 * the runner as its entry filter.
 */
#include "engine/feeds/windowed_task.hpp"

#include "engine/feeds/feed_task_detail.hpp"

#include <date/date.h>

namespace vt::feeds {
namespace {

constexpr std::chrono::hours k_window_length{72};

}  // namespace

IngestWindow make_ingest_window(Timestamp now) {
  // For 2026-03-04 15:30 UTC, end is 2026-03-04 00:00 and start 2026-03-01 00:00.
  Timestamp end = std::chrono::floor<date::days>(now);
  return IngestWindow{end - k_window_length, end};
}

bool entry_in_window(const net::FeedEntry& entry, const IngestWindow& window) {
  // An entry published before the window stays out even if it was updated inside it.
  const std::optional<Timestamp>& when = entry.published ? entry.published : entry.updated;
  return when && *when >= window.start && *when < window.end;
}

std::string window_bound_text(Timestamp t) {
  return date::format("%Y-%m-%d %H:%M:%S UTC", std::chrono::floor<std::chrono::seconds>(t));
}

void ingest_feed_window_task(FeedTaskInput input, IngestWindow window) {
  detail::FeedTaskStyle style;
  style.prefix = "[ingest]";
  style.chain_form = ChainForm::ingest;
  style.take_entry = [window](const net::FeedEntry& entry) { return entry_in_window(entry, window); };
  style.prefer_site_rule_text = true;
  detail::run_feed_task(std::move(input), style);
}

}  // namespace vt::feeds
