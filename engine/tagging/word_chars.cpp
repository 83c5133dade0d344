/*
 * Decodes UTF-8 characters and tells which are word characters, by a table for ASCII and by ICU's
 * categories beyond it. A scanner finds a word boundary where `is_word_before` and `is_word_at`
 * differ for the same position.
 */
#include "engine/tagging/word_chars.hpp"

#include "shared/text.hpp"

#include <unicode/uchar.h>

namespace vt::tagging {

Char char_at(std::string_view text, size_t pos) {
  size_t next = pos;
  char32_t cp = text::decode_at(text, next);
  Char c{cp, next - pos, true};
  // decode_at gives U+FFFD over one byte for an ill-formed sequence; the real U+FFFD has three.
  if (cp == 0xFFFD && c.size == 1) {
    c.valid = false;
  }
  return c;
}

bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    return k_ascii_word[cp];
  }
  // Letters and numbers of any script count, such as "é"; combining marks do not. "_" is settled
  // by the table above.
  const uint32_t mask = U_MASK(u_charType(static_cast<UChar32>(cp)));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_word_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) {
    return false;
  }
  if (static_cast<unsigned char>(text[pos]) < 0x80) {
    return k_ascii_word[static_cast<unsigned char>(text[pos])];
  }
  const Char c = char_at(text, pos);
  return c.valid && is_word_char(c.cp);
}

bool is_word_before(std::string_view text, size_t pos) {
  if (pos == 0) {
    return false;
  }
  if (static_cast<unsigned char>(text[pos - 1]) < 0x80) {
    return k_ascii_word[static_cast<unsigned char>(text[pos - 1])];
  }
  size_t start = pos - 1;
  // Steps back over continuation bytes, to at most four bytes before `pos`, the longest UTF-8
  // character. For "é" (C3 A9) ending at 2, `start` goes from 1 to 0.
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const Char c = char_at(text, start);
  if (start + c.size != pos) {
    // The byte before `pos` is a stray continuation byte.
    return false;
  }
  return c.valid && is_word_char(c.cp);
}

char32_t fold_case(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  }
  // A character beyond ASCII can fold into it: the Kelvin sign U+212A becomes "k".
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

}  // namespace vt::tagging
