#pragma once

#include "shared/db.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::db {

// Column readers that accept only the declared kind of value: a text column holding a number,
// or an integer column holding text, is an error ("Invalid column type Integer at index: 5,
// name: pub") rather than a silent conversion, so a bad row fails the whole load.
Result<std::string> text_column(const Statement& st, int col);
Result<int64_t> int_column(const Statement& st, int col);
Result<std::optional<std::string>> optional_text_column(const Statement& st, int col);
Result<std::optional<int64_t>> optional_int_column(const Statement& st, int col);

}  // namespace vt::db
