#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace vt::summarizer::test {

// A sentence of `n` words (n >= 2) that opens with a capital and ends with a full stop; `tag`
// tells sentences apart.
inline std::string prose(size_t n, const std::string& tag = "loader") {
  std::string out = "The";
  for (size_t i = 1; i + 1 < n; ++i) {
    out += i % 2 == 1 ? " " + tag : fmt::format(" step{}", i);
  }
  return out + " ends.";
}

}  // namespace vt::summarizer::test
