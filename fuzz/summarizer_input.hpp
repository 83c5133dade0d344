#pragma once

// Splits fuzz bytes into the parts a summarizer takes, and checks what every result must keep.

#include "shared/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vt::fuzz {

struct TitledText {
  std::string_view title;  // up to the first line feed
  std::string_view text;   // the rest
};

inline TitledText titled(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  if (nl == std::string_view::npos) {
    return {std::string_view(), all};
  }
  return {all.substr(0, nl), all.substr(nl + 1)};
}

// A result made of well-formed text must be well-formed: no cut splits a character.
inline void check_whole_characters(std::string_view input, std::string_view output) {
  if (text::is_valid_utf8(input) && !text::is_valid_utf8(output)) {
    std::abort();
  }
}

inline void check_at_most(std::string_view output, size_t max_bytes) {
  if (output.size() > max_bytes) {
    std::abort();
  }
}

}  // namespace vt::fuzz
