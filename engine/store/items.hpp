#pragma once

#include "shared/db.hpp"
#include "shared/time.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::store {

// One row of `items`; the URL is the item's identity.
struct ItemRow {
  int64_t id = 0;
  std::string source;
  std::string source_url;
  std::string item_url;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> ingested_at;
  std::optional<std::string> published_at;
  std::optional<std::string> first_seen_at;
  int64_t is_junk = 0;
  int64_t bookmarked = 0;
  std::optional<std::string> country;
  std::optional<std::string> confidence;
  std::optional<std::string> content;
  std::optional<std::string> summary;
};

// Inserts the item, or updates the row with the same URL: title, author and content are
// replaced, the publication time only when a new one is given, the confidence only when the
// stored one is blank; source, first-seen time, flags, country and summary stay.
Result<void> upsert_item(db::Database& db, const std::string& source, const std::string& source_url,
                         const std::string& item_url, const std::optional<std::string>& title,
                         const std::optional<std::string>& author, std::optional<Timestamp> published,
                         Timestamp first_seen, const std::string& content);

// The id of the item with this URL; nothing when there is none or the query fails.
std::optional<int64_t> find_item_id_by_url(db::Database& db, const std::string& item_url);

// The id of the item with this URL; the "Query returned no rows" error when there is none.
Result<int64_t> item_id_for_url(db::Database& db, const std::string& item_url);

// Reads one whole row by id (tests and tools); the no-rows error when absent.
Result<ItemRow> load_item(db::Database& db, int64_t id);

}  // namespace vt::store
