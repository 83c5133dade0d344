#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ioc {

// One recognised input line: the refanged value to store, the value as written, and its
// lower-case IocType text.
struct ParsedIoc {
  std::string value;
  std::string raw;
  std::string type;

  bool operator==(const ParsedIoc&) const = default;
};

// The typed-input refanging: trims white space, then undoes the fourteen defanging forms
// ("[.]", " dot ", "hxxps://", "[at]", ...) in a fixed order. Never fails.
std::string refang_ioc(std::string_view text);

// One line: "value, type" with a known type name, or a bare value whose type is recognised
// by its shape. Nothing for blanks, "#" comments and values of no known shape.
std::optional<ParsedIoc> parse_ioc_import_line(std::string_view line);

// Every recognised line of a text (LF or CR LF line ends), in input order, repeats kept.
std::vector<ParsedIoc> parse_ioc_lines(std::string_view text);

// Inserts the list under one item in one deferred transaction, both time stamps now; returns
// how many rows were new. The first failing insert (an unknown item id, for one) rolls back
// the whole list and is returned.
Result<size_t> insert_item_iocs(db::Database& db, int64_t item_id, const std::vector<ParsedIoc>& iocs);

}  // namespace vt::ioc
