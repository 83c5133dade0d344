#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The text with every ill-formed sequence replaced by U+FFFD (maximal-subpart rule).
std::string repair_utf8(std::string_view s);

// Trims characters with the Unicode White_Space property from both ends. Input must be UTF-8;
// invalid bytes are never trimmed.
std::string_view trim_ws(std::string_view s);
std::string_view trim_ws_start(std::string_view s);
std::string_view trim_ws_end(std::string_view s);

// True when every character is White_Space (the empty text included).
bool is_blank(std::string_view s);

// Full Unicode lower-casing in the root locale (multi-character mappings included).
std::string to_lower(std::string_view s);

// ASCII-only case mapping; other bytes stay as they are.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);
bool iends_with_ascii(std::string_view s, std::string_view suffix);
bool icontains_ascii(std::string_view haystack, std::string_view needle);

// Number of code points (an invalid byte counts as one).
size_t char_count(std::string_view s);

// Terminal cells the text takes: East Asian Wide and Fullwidth characters two, nonspacing and
// enclosing marks none, every other character (an invalid byte included) one.
size_t display_width(std::string_view s);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view s, size_t max_bytes);

// The first `max_chars` code points.
std::string_view take_chars(std::string_view s, size_t max_chars);

// `piece` written `n` times in a row.
std::string repeat(std::string_view piece, size_t n);

// Decodes one code point at `pos`; returns it and advances `pos`. An invalid byte yields
// U+FFFD and advances by one.
char32_t decode_at(std::string_view s, size_t& pos);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Unicode property tests on one code point.
bool is_white_space(char32_t cp);
bool is_alphabetic(char32_t cp);
bool is_alphanumeric(char32_t cp);
bool is_lowercase(char32_t cp);
bool is_uppercase(char32_t cp);

// Splits on runs of White_Space, dropping empty pieces.
template <typename F>
void for_each_word(std::string_view s, F&& f) {
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < s.size()) {
    size_t here = pos;
    char32_t cp = decode_at(s, pos);
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) {
        f(s.substr(start, here - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) {
    f(s.substr(start));
  }
}

size_t word_count(std::string_view s);

// The pieces between "\n", a "\r" right before each "\n" dropped. A final "\n" starts no
// further line; the empty text has no line.
std::vector<std::string_view> split_lines(std::string_view s);

}  // namespace vt::text
