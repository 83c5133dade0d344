#pragma once

// Hand-written scanners that find exactly what the free-text indicator patterns find
//   ip:   \b(?:(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\.){3}(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\b
//   hash: \b[a-fA-F0-9]{N}\b  (N = 32, 40, 64)
//   url:  \bhttps?://[^\s"'<>]+
// with Unicode \d, \s, \w and \b (PCRE2 UCP rules: \w is a letter, a number or "_"; \s is a
// separator, HT, LF, VT, FF, CR, NEL or U+180E), leftmost-first and non-overlapping. A regex engine with
// these patterns backtracks per start position and is several times slower on prose; these
// run in one pass with constant work per byte.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::ioc::scan {

// A byte range [first, second) of the scanned text.
using Span = std::pair<size_t, size_t>;

// Matches of the ip pattern, left to right.
std::vector<Span> ipv4_matches(std::string_view text);

// Matches of the hash pattern for one digest length, left to right.
std::vector<Span> hex_matches(std::string_view text, size_t length);

// The hash matches of all three lengths (32, 40, 64) in one pass.
std::array<std::vector<Span>, 3> digest_matches(std::string_view text);

// Matches of the url pattern, left to right.
std::vector<Span> url_matches(std::string_view text);

// The character classes above, for other hand-written scanners over article text.
inline constexpr char32_t k_invalid_char = 0xFFFFFFFF;
// Decodes one well-formed UTF-8 sequence at `pos` and sets `len`; an ill-formed byte gives
// k_invalid_char with a length of 1.
char32_t decode_char(std::string_view s, size_t pos, size_t& len);
bool is_word_char(char32_t cp);   // \w: letter, number or "_"
bool is_space_char(char32_t cp);  // \s: separator, HT, LF, VT, FF, CR, NEL or U+180E
// Whether the character that ends (starts) at `pos` is a word character; false at the start
// (end) of the text and for an ill-formed byte. Together they decide \b at `pos`.
bool word_before(std::string_view s, size_t pos);
bool word_at(std::string_view s, size_t pos);
// The end of the run of \s characters that starts at `pos`.
size_t skip_spaces(std::string_view s, size_t pos);

}  // namespace vt::ioc::scan
