#pragma once

#include "shared/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::strict_json {

// Decides whether a key seen twice in one object makes the text invalid; `depth` is 1 for the
// keys of the root object.
using DuplicatePolicy = std::function<bool(size_t depth, std::string_view key)>;

// Decides which values are stored: called with the keys from the root down to a member ("[]"
// standing for an array element); a value left out is still read and checked.
using KeepPolicy = std::function<bool(const std::vector<std::string>& path)>;

// Parses one JSON value strictly: the bytes must be UTF-8 without a byte-order mark, only JSON
// white space may surround the value, and a key given twice in one object is an error (for
// every key unless `rejects` says otherwise). Arrays and objects nested deeper than
// `max_depth` (0: no limit) are an error; what `keep` refuses is left out of the tree (a kept
// object or array whose contents are refused stays, empty). Errors have kind parse and never
// throw.
Result<nlohmann::json> parse_strict(std::string_view text, const DuplicatePolicy& rejects = {},
                                    size_t max_depth = 0, const KeepPolicy& keep = {});

// The text of a parser exception without the library's "[json.exception.parse_error.101] "
// tag; the rest says where and why.
std::string parse_error_text(const std::exception& e);

// How a value reads in an error text: "integer `5`", "string \"x\"", "null", "map", ...
std::string describe(const nlohmann::json& value);

// "invalid type: <describe(value)>, expected <expected>"
Error invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace vt::strict_json
