#pragma once

// The two analyses of the per-item chain that belong to tagging: the CVE and malware-family
// relink (on a connection of its own) and the actor tags (on the caller's connection).

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::tagging {

// Replaces the item's `item_cves` and `item_malware` rows with the CVE ids and family names
// that its title, summary and content name, in one transaction. Returns the number of rows
// written; fails with the database error (also "no rows" for an unknown id), leaving the
// item's rows as they were.
Result<size_t> relink_item_cves_malware(db::Database& db, int64_t item_id);

// Opens a connection of its own on `db_path` (no schema batch), relinks the item and closes
// the connection. Fails with the open or the relink error. Safe to run on any thread while
// other connections write: the busy timeout covers the wait for the write lock.
Result<void> relink_item_task(std::string db_path, int64_t item_id);

// Links the item to an "actor" tag for each known actor name that `text` names as a whole
// word, ignoring case. Returns the number of new links; the first database error ends it,
// keeping what was written before (no transaction).
Result<size_t> tag_item_actors(db::Database& db, int64_t item_id, std::string_view text);

}  // namespace vt::tagging
