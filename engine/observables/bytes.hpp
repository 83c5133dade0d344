#pragma once

// Byte searches used by the analyses over whole item texts.

#include "shared/text.hpp"

#include <cstddef>
#include <string_view>

namespace vt::observables {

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

}  // namespace vt::observables

namespace vt::observables {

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

}  // namespace vt::observables
