#pragma once

#include "engine/summarizer/summary.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::summarizer {

// Summaries shorter than this many bytes are not written by the batch pass, and stored
// summaries shorter than this many characters are made again.
inline constexpr size_t k_min_summary_length = 40;

// How many summaries one `summarize-batch` run writes at most.
inline constexpr size_t k_summary_batch_size = 1000;

// What a summary is made from; a NULL column reads as the empty text.
struct ItemForSummary {
  std::string title;
  std::string url;
  std::string content;
};

// The item's title, URL and content; the "no rows" error when no item has the id.
Result<ItemForSummary> load_item_for_summary(db::Database& db, int64_t id);

// Writes the item's summary (an unknown id changes nothing and is no error).
Result<void> store_item_summary(db::Database& db, std::string_view summary, int64_t id);

// Fills missing and short summaries, newest items first, in one transaction: every item whose
// summary is NULL or under 40 characters and whose content is not empty gets
// `summarize_article` of its title and content, unless that is under 40 bytes or equals the
// stored summary. Goes down the selection until `max_written` summaries are written or the
// items run out; returns how many were written. A database error rolls the whole pass back.
Result<size_t> summarize_missing_items(db::Database& db, const SummaryLimits& limits, size_t max_written);

// Stored text that is not well-formed UTF-8 is read with U+FFFD in place of its bad bytes, so
// a summary never carries half a character.
std::string as_valid_text(std::string text);

}  // namespace vt::summarizer
