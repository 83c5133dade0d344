#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::observables {

// Extracts the observables and behaviours of an item's text and inserts them (insert or ignore,
// one autocommit statement per row) into item_observables and item_behaviors. Returns how many
// observable rows were added; the first failing insert ends the call with the database's error
// and the rows written before it stay.
Result<size_t> store_item_behaviors(db::Database& db, int64_t item_id, std::string_view text);

}  // namespace vt::observables
