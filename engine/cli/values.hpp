#pragma once

#include "engine/cli/definition.hpp"
#include "shared/result.hpp"

#include <string_view>

namespace vt::cli {

// Converts one command-line word by its kind. The error message is the cause alone, e.g.
// "invalid digit found in string", "number too large to fit in target type", "256 is not in
// 0..=255", "invalid UTF-8 was detected". Lists and flags are not converted here.
Result<Value> convert_value(Kind kind, std::string_view text);

}  // namespace vt::cli
