#pragma once

// Character tests of the regex layer's Unicode mode, for the hand-written scanners that must
// give the same results as the patterns they replace.

#include <array>
#include <cstddef>
#include <string_view>

namespace vt::tagging {

// One decoded character; an ill-formed byte is `valid == false` and one byte long.
struct Char {
  char32_t cp = 0;
  size_t size = 1;
  bool valid = true;
};

// Decodes the character that starts at `pos` (pos < text.size()).
Char char_at(std::string_view text, size_t pos);

// ASCII word characters: letters, digits and "_".
inline constexpr auto k_ascii_word = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

// A word character of \w and \b: a letter, a number or "_". Ill-formed bytes are not.
bool is_word_char(char32_t cp);
bool is_word_at(std::string_view text, size_t pos);
// The character that ends just before `pos` (false at the start of the text).
bool is_word_before(std::string_view text, size_t pos);

// The representative of the character's caseless class (Unicode simple case folding), the
// equality that caseless matching uses.
char32_t fold_case(char32_t cp);

}  // namespace vt::tagging
