#pragma once

#include "shared/db.hpp"

#include <cstdint>

namespace vt::exports {

// Prints the newest items of the last 14 days (publication time, else first-stored time) as a
// bordered table, at most `limit` rows (negative: all). Prints nothing on a database error.
Result<void> list_items(db::Database& db, int64_t limit, bool include_junk);

// Prints the items, indicators by type and YARA/SIGMA/SNORT rules first stored in the last
// `days` days. Prints nothing unless all five queries succeed.
Result<void> print_stats(db::Database& db, int64_t days, bool include_junk);

}  // namespace vt::exports
