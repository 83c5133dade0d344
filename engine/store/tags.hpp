#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <string>

namespace vt::store {

// Links the item to the tag of this name, storing the tag with `kind` when no tag has the name
// yet (names are unique over all kinds, so a stored tag keeps its kind). True when the link is
// new. Statements are cached on the connection; the caller holds any transaction.
Result<bool> link_item_tag(db::Database& db, int64_t item_id, const std::string& name,
                           const std::string& kind);

}  // namespace vt::store
