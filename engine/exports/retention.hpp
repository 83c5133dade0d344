#pragma once

#include "shared/clock.hpp"
#include "shared/db.hpp"

namespace vt::exports {

// In one transaction: marks junk every item whose time (publication, else first storing) lies
// more than 7 days before the clock's now, then deletes every item more than 30 days old with
// the rows that reference it (foreign keys cascade). Prints nothing; the database's error, after
// which none of the changes stay.
Result<void> apply_retention(db::Database& db, Clock& clock = system_clock());

}  // namespace vt::exports
