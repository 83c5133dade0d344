/*
 * Validates, repairs, decodes, trims, case-folds, measures and splits UTF-8 text held as plain
 * bytes. Two private helpers carry the encoding rules: one accepts a well-formed sequence, the
 * other sizes an ill-formed one for repair. decode_at builds on the first and is the stepping
 * primitive for trimming, counting and width, so these agree on what one character is. The ASCII
 * functions compare or map single bytes and need no valid UTF-8. Functions that return string
 * views point into the caller's text, which must outlive them.
 */
#include "shared/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace vt::text {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when the byte there starts none.
size_t valid_seq_len(std::string_view s, size_t pos) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  size_t left = s.size() - pos;
  if (c < 0x80) {
    return 1;
  }
  // The bounds test comes first, so a sequence cut off by the end of the text is rejected without
  // reading past it.
  auto cont = [&](size_t i) { return pos + i < s.size() && (b(pos + i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong forms of ASCII; they fall
  // through to the final 0.
  if (c >= 0xC2 && c <= 0xDF) {
    return left >= 2 && cont(1) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) {
      return 0;
    }
    unsigned char c1 = b(pos + 1);
    // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
    // encode a surrogate, as ED A0 80 would give U+D800.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) {
      return 0;
    }
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) {
      return 0;
    }
    unsigned char c1 = b(pos + 1);
    // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass
    // U+10FFFF.
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) {
      return 0;
    }
    return 4;
  }
  return 0;
}

// Bytes of an ill-formed prefix that count as one unit (maximal subpart), at least 1.
size_t invalid_unit_len(std::string_view s, size_t pos) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t n = 1;
  for (size_t i = 0; i < need && pos + n < s.size(); ++i) {
    unsigned char x = b(pos + n);
    if (x < lo || x > hi) {
      break;
    }
    // Only the first byte after the lead has a narrowed range; later ones may be anything from 80
    // to BF.
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t n = valid_seq_len(s, pos);
    if (n == 0) {
      return false;
    }
    pos += n;
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t n = valid_seq_len(s, pos);
    if (n > 0) {
      out.append(s.substr(pos, n));
      pos += n;
    } else {
      // This is U+FFFD in UTF-8. It takes three bytes, so the result can outgrow the reserved size
      // when single bad bytes are replaced.
      out += "\xEF\xBF\xBD";
      pos += invalid_unit_len(s, pos);
    }
  }
  return out;
}

// Requires pos < s.size(). A bad sequence advances one byte at a time, unlike in repair_utf8: a
// truncated F0 9F yields two U+FFFD here but one there.
char32_t decode_at(std::string_view s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t n = valid_seq_len(s, pos);
  if (n == 0) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = 0;
  if (n == 2) {
    cp = c & 0x1F;
  } else if (n == 3) {
    cp = c & 0x0F;
  } else {
    cp = c & 0x07;
  }
  // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC, the
  // euro sign.
  for (size_t i = 1; i < n; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  }
  pos += n;
  return cp;
}

// The inverse of decode_at: U+20AC is split into 2, 02 and 2C and written as E2 82 AC. The value
// must be a Unicode scalar value, since its range is not checked here.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) {
    // The range covers tab, line feed, vertical tab, form feed and carriage return.
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  }
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}
bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  return u_isUAlphabetic(static_cast<UChar32>(cp)) != 0;
}
bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  // Letter numbers and other numbers count as well as decimal digits, so characters such as "½"
  // and "²" are alphanumeric.
  return u_isUAlphabetic(static_cast<UChar32>(cp)) != 0 ||
         u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER ||
         u_charType(static_cast<UChar32>(cp)) == U_LETTER_NUMBER ||
         u_charType(static_cast<UChar32>(cp)) == U_OTHER_NUMBER;
}
bool is_lowercase(char32_t cp) { return u_isULowercase(static_cast<UChar32>(cp)) != 0; }
bool is_uppercase(char32_t cp) { return u_isUUppercase(static_cast<UChar32>(cp)) != 0; }

std::string_view trim_ws_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos;
    char32_t cp = decode_at(s, next);
    if (cp == 0xFFFD && next == pos + 1 && static_cast<unsigned char>(s[pos]) >= 0x80) {
      break;
    }
    if (!is_white_space(cp)) {
      break;
    }
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_ws_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    // Steps over at most three continuation bytes, since no UTF-8 character is longer than four
    // bytes.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) {
      --start;
    }
    size_t pos = start;
    char32_t cp = decode_at(s, pos);
    // The decoded character must end exactly at `end`. For a space followed by a stray 80, the
    // step back lands on the space, which ends one byte early; without this test the stray byte
    // would be trimmed with it.
    if (pos != end || !is_white_space(cp)) {
      break;
    }
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_ws(std::string_view s) { return trim_ws_end(trim_ws_start(s)); }

bool is_blank(std::string_view s) { return trim_ws_start(s).empty(); }

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII, the empty text included, needs no ICU call.
  if (ascii) {
    return ascii_lower(s);
  }
  std::string valid = is_valid_utf8(s) ? std::string(s) : repair_utf8(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) {
    return ascii_lower(valid);
  }
  // Lower-casing can lengthen text: "İ" takes two bytes and becomes "i" plus a combining dot,
  // three bytes. The spare room usually avoids a second pass.
  std::string out(valid.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Must be reset on each pass, because ICU functions return at once when handed a failed
    // status.
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     valid.data(), static_cast<int32_t>(valid.size()), &status);
    // On overflow ICU still reports the full length needed, so the second pass fits exactly. The
    // missing room for a terminating NUL is then only a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) {
      return ascii_lower(valid);
    }
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return ascii_lower(valid);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

namespace {
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Compares byte by byte, so letters outside ASCII must match exactly: "É" and "é" differ.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) {
      return false;
    }
  }
  return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool iends_with_ascii(std::string_view s, std::string_view suffix) {
  // The size test must come first; otherwise the subtraction would wrap around and substr would
  // throw.
  return s.size() >= suffix.size() && iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

bool icontains_ascii(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) {
    return true;
  }
  if (needle.size() > haystack.size()) {
    return false;
  }
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (iequals_ascii(haystack.substr(i, needle.size()), needle)) {
      return true;
    }
  }
  return false;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    decode_at(s, pos);
    ++n;
  }
  return n;
}

size_t display_width(std::string_view s) {
  size_t cells = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    auto cp = static_cast<UChar32>(decode_at(s, pos));
    int8_t kind = u_charType(cp);
    // Skipping these marks makes "e" plus a combining acute one cell wide. Widths are summed per
    // code point, so "日本" gives 4.
    if (kind == U_NON_SPACING_MARK || kind == U_ENCLOSING_MARK) {
      continue;
    }
    int ea = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    cells += ea == U_EA_WIDE || ea == U_EA_FULLWIDTH ? 2 : 1;
  }
  return cells;
}

std::string_view cut_at_boundary(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) {
    return s;
  }
  size_t end = max_bytes;
  // s[end] is the first byte dropped, and it exists because the text is longer than max_bytes. A
  // continuation byte there means the cut splits a character: "a€" cut to 3 bytes backs up from 3
  // to 1 and leaves "a".
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
    --end;
  }
  return s.substr(0, end);
}

std::string_view take_chars(std::string_view s, size_t max_chars) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < s.size(); ++n) {
    decode_at(s, pos);
  }
  return s.substr(0, pos);
}

size_t word_count(std::string_view s) {
  size_t n = 0;
  for_each_word(s, [&](std::string_view) { ++n; });
  return n;
}

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  // One more than the number of line feeds is an upper limit, so the vector never reallocates.
  lines.reserve(static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) + 1);
  size_t start = 0;
  while (start < s.size()) {
    size_t lf = s.find('\n', start);
    // The last piece has no line feed after it, so a trailing "\r" stays: "a\r\nb\r" gives "a" and
    // "b\r".
    if (lf == std::string_view::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, lf - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

}  // namespace vt::text
