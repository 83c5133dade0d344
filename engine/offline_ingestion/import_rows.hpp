#pragma once

// What the two offline imports share: the item row of one imported file, the ioc insert, and
// the name of the file.

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::offline_ingestion {

struct ImportItem {
  std::string source;
  std::string source_url;
  std::string item_url;
  std::string title;
  std::string content;
};

// Inserts the item unless its URL is stored already (that row stays as it is), with the three
// times `now`, and returns the id of the row with that URL.
Result<int64_t> store_import_item(db::Database& db, const ImportItem& item, std::string_view now);

// Inserts one ioc of the item with both times `now`; true when the row is new.
Result<bool> insert_import_ioc(db::Database& db, int64_t item_id, std::string_view type,
                               std::string_view value, std::string_view now);

// The last component of the path when it is a file or folder name in valid UTF-8 ("." and ".."
// and a root are none).
std::optional<std::string> path_file_name(const std::filesystem::path& path);

}  // namespace vt::offline_ingestion
