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

}  // namespace vt::viewer
