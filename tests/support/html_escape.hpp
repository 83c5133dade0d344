#pragma once

// Text made safe to stand inside a hand-made HTML fixture page: "&", "<" and ">" as character
// references, everything else as it is.

#include <string>
#include <string_view>

namespace vt::test {

inline std::string escape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vt::test
