#include "viewer/core/text_fit.hpp"

#include "shared/text.hpp"

#include <vector>

namespace vt::viewer {

constexpr std::string_view k_ellipsis = "\xE2\x80\xA6";

std::optional<std::string> fit_with_ellipsis(std::string_view text, float max_width,
                                             const TextWidthFn& width) {
  if (width(text) <= max_width) {
    return std::nullopt;
  }
  // Character boundaries, so a cut never splits a UTF-8 sequence.
  std::vector<size_t> ends;
  for (size_t pos = 0; pos < text.size();) {
    text::decode_at(text, pos);
    ends.push_back(pos);
  }
  // The most characters whose text plus the ellipsis fits (widths grow with the length).
  size_t lo = 0;
  size_t hi = ends.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    std::string candidate(text.substr(0, ends[mid - 1]));
    candidate += k_ellipsis;
    if (width(candidate) <= max_width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  std::string out(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
  out += k_ellipsis;
  return out;
}

}  // namespace vt::viewer
