#pragma once

// Cutting a label to a width with an ellipsis, measured by the caller's font.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::viewer {

using TextWidthFn = std::function<float(std::string_view)>;

// The longest start of `text` (cut at a character boundary) that fits `max_width` together
// with "…", followed by "…"; none when the whole text fits.
std::optional<std::string> fit_with_ellipsis(std::string_view text, float max_width,
                                             const TextWidthFn& width);

}  // namespace vt::viewer
