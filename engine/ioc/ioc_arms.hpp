#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::ioc {

// ioc-add: attaches one typed or recognised value to a stored item and reports on standard
// error. Without an item id, or when the value is not recognised, it prints why and succeeds;
// the insert's database error (an unknown item id, for one) is returned.
Result<void> run_ioc_add(db::Database& db, const std::string& ioc, const std::optional<std::string>& type,
                         std::optional<int64_t> item_id);

// ioc-import: attaches every recognised line of a text file to a stored item. Without an
// item id it prints why and succeeds without opening the file; a file that cannot be read or
// is not UTF-8, and the insert's database error, are returned.
Result<void> run_ioc_import(db::Database& db, const std::string& file, std::optional<int64_t> item_id);

}  // namespace vt::ioc
