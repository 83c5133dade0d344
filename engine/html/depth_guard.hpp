#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt::html::detail {

// Scans the markup the way the tree builder will open and close elements (approximately: void
// elements, raw-text elements, comments, the usual implied closes, end tags popping to their
// element) and removes the start tags that would open an element deeper than `max_depth`,
// together with their end tags. Nothing when the markup needs no change. Linear time.
std::optional<std::string> flatten_deep_nesting(std::string_view html, size_t max_depth);

}  // namespace vt::html::detail
