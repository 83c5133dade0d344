#pragma once

// STIX patterns of one comparison against a string constant.

#include <string>
#include <string_view>

namespace vt::stix {

// A text made safe inside a quoted STIX pattern string: every backslash doubled first, then a
// backslash put before every single quote. Nothing else changes.
std::string escape_stix_pattern_value(std::string_view value);

// "[{object_path} = '{value escaped}']", e.g. comparison_pattern("url:value", "http://x/'")
// is "[url:value = 'http://x/\'']". The path is written as given: it is the caller's constant.
std::string comparison_pattern(std::string_view object_path, std::string_view value);

}  // namespace vt::stix
