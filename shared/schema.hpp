#pragma once

#include "shared/db.hpp"

#include <string_view>

namespace vt::db {

// The main schema batch, run by both programs after opening the database. Every CREATE has
// IF NOT EXISTS, so running it again changes nothing.
extern const std::string_view k_main_schema;

// The smaller batch of the two link tables, run by the tag backfill.
extern const std::string_view k_link_table_schema;

// Runs the main schema batch; the error is the first failing statement's, without context.
Result<void> init_db(Database& db);

// Empties the item store: drops `iocs` and `items` (the cascade clears every item-linked
// table), then VACUUM. Tags, X checkpoints and users, enrichment and app settings stay.
Result<void> reset_db(Database& db);

}  // namespace vt::db
