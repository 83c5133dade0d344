#pragma once

// Byte searches used by the analyses over whole item texts.

#include "shared/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::textscan {

// The offset of the first occurrence of `needle` at or after `from`, or npos (an empty
// needle is found at `from`).
size_t find_bytes(std::string_view hay, std::string_view needle, size_t from = 0);

inline bool contains(std::string_view hay, std::string_view needle) {
  return find_bytes(hay, needle) != std::string_view::npos;
}

// True for the three characters that end a sentence: ".", "!" and "?".
inline bool is_sentence_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

// The offset of the first sentence mark at or after `from`, or the text's size.
size_t next_sentence_mark(std::string_view text, size_t from);

// Calls f(piece) for each piece of the text between sentence marks, trimmed, empty ones
// dropped, in text order.
template <typename F>
void for_each_sentence_piece(std::string_view text, F&& f);

bool is_ascii(std::string_view s);

// The text itself when it is well-formed UTF-8, else its repaired copy, kept in `storage`:
// text from outside may carry broken sequences, and the analyses work on the repaired form.
std::string_view valid_utf8(std::string_view text, std::string& storage);

// A 256-bit summary of the byte pairs of a text. A text that contains another holds all of its
// pairs, so `covers` failing rules a containment out without a search.
struct PairSketch {
  uint64_t bits[4] = {};

  static PairSketch of(std::string_view s) {
    PairSketch p;
    for (size_t i = 1; i < s.size(); ++i) {
      uint32_t pair = (static_cast<uint32_t>(static_cast<unsigned char>(s[i - 1])) << 8) |
                      static_cast<unsigned char>(s[i]);
      uint32_t bit = (pair * 0x9E3779B1u) >> 24;
      p.bits[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    return p;
  }
  bool covers(const PairSketch& other) const {
    return (other.bits[0] & ~bits[0]) == 0 && (other.bits[1] & ~bits[1]) == 0 &&
           (other.bits[2] & ~bits[2]) == 0 && (other.bits[3] & ~bits[3]) == 0;
  }
};

}  // namespace vt::textscan

namespace vt::textscan {

template <typename F>
void for_each_sentence_piece(std::string_view text, F&& f) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t mark = next_sentence_mark(text, start);
    std::string_view piece = text::trim_ws(text.substr(start, mark - start));
    if (!piece.empty()) {
      f(piece);
    }
    start = mark + 1;
  }
}

}  // namespace vt::textscan
