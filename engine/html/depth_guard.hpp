#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt::html::detail {

// Formatting elements the tree builder may open again, in all, per page byte and at least.
inline constexpr size_t k_reopen_bytes_per_element = 16;
inline constexpr size_t k_reopen_floor = 16 * 1024;

struct GuardLimits {
  size_t max_depth;       // elements open at once
  size_t max_attributes;  // per tag
  size_t max_formatting;  // formatting elements active after the last marker
  size_t max_reopened;    // formatting elements opened again, in all
};

// The limits for a page of `page_size` bytes.
GuardLimits guard_limits(size_t page_size);

// Follows the markup the way the tree builder will open and close elements (approximately:
// void elements, raw-text elements, comments, the usual implied closes, end tags popping to
// their element, the list of active formatting elements) and changes what would cost the
// parser more than linear time or memory: start tags that would open an element deeper than
// the limit, and formatting elements past their limit, are removed with their end tags;
// attributes past the limit are removed; formatting elements the tree builder would open
// again past the budget are ended. Nothing when the markup needs no change. Linear time.
std::optional<std::string> guard_markup(std::string_view html, const GuardLimits& limits);

}  // namespace vt::html::detail
