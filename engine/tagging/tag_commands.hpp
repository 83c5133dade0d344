#pragma once

// The hand-tagging commands: `add-tag`, `list-tags`, `find-by-tag`. Tag names and item URLs
// are compared exactly (case-sensitive); every value is bound, never written into SQL.

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <string>

namespace vt::tagging {

// Links the stored item to the tag of that name, creating the tag with `kind` when there is
// none (an existing tag keeps its kind). Fails with "no rows" when no item has the URL, then
// writing nothing, or with the database error.
Result<void> add_item_tag(db::Database& db, const std::string& item_url, const std::string& name,
                          const std::string& kind);

// Prints "Tags for {url}" and " - {name} ({kind})" per tag of the item (only the head line
// when the URL names no item). Fails with the database error.
Result<void> list_item_tags(db::Database& db, const std::string& item_url);

// Prints "[+] Items tagged '{name}':" and, newest first, at most 200 items with that tag whose
// publication time (else first-seen time) lies within the last `days` days, junk left out
// unless `include_junk`. Fails with the database error.
Result<void> find_items_by_tag(db::Database& db, const std::string& name, int64_t days, bool include_junk);

}  // namespace vt::tagging
