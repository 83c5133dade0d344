#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::viewer {

// One row of the item list and of the bookmark list.
struct UiItemRow {
  int64_t id = 0;
  std::string title;  // NULL reads as ""
  std::string url;
  std::optional<std::string> confidence;
  std::string source;
  std::string pub;  // normalised "YYYY-MM-DDTHH:MM:SSZ"
  bool bookmarked = false;
  friend bool operator==(const UiItemRow&, const UiItemRow&) = default;
};

// One row of the IOC list, with the IOC's enrichment values when it has any.
struct UiIocRow {
  int64_t item_id = 0;
  std::string value;
  std::string type;
  std::optional<int64_t> vt_hits;
  std::optional<std::string> first_seen;
  std::optional<std::string> enriched_at;
  friend bool operator==(const UiIocRow&, const UiIocRow&) = default;
};

// One search hit: every column of the item, optional ones as stored.
struct UiSearchRow {
  int64_t id = 0;
  std::string source;
  std::string source_url;
  std::string item_url;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> ingested_at;
  std::optional<std::string> published_at;  // as stored, not parsed
  std::optional<std::string> first_seen_at;
  int64_t is_junk = 0;
  std::optional<std::string> country;
  std::optional<std::string> confidence;
  std::optional<std::string> content;
  std::optional<std::string> summary;
  bool bookmarked = false;
  friend bool operator==(const UiSearchRow&, const UiSearchRow&) = default;
};

}  // namespace vt::viewer
