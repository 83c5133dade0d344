#include "engine/ioc/scan.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace vt::ioc::scan {

namespace {

constexpr char32_t k_invalid = k_invalid_char;

// Decodes one well-formed UTF-8 sequence at `pos`; an ill-formed one yields k_invalid and a
// length of 1 (a regex run over invalid UTF-8 never matches such a byte).
char32_t decode(std::string_view s, size_t pos, size_t& len) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  len = 1;
  if (b0 < 0x80) {
    return b0;
  }
  size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return k_invalid;
  }
  if (pos + n > s.size()) {
    return k_invalid;
  }
  for (size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      return k_invalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return k_invalid;
  }
  len = n;
  return cp;
}

bool is_word_cp(char32_t cp) {
  if (cp == k_invalid) {
    return false;
  }
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_digit_cp(char32_t cp) {
  if (cp == k_invalid) {
    return false;
  }
  if (cp < 0x80) {
    return cp >= '0' && cp <= '9';
  }
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_ND_MASK) != 0;
}

bool is_space_cp(char32_t cp) {
  if (cp == k_invalid) {
    return false;
  }
  if (cp < 0x80) {
    return (cp >= 9 && cp <= 13) || cp == ' ';
  }
  // The engine also counts NEL and the Mongolian vowel separator as spaces.
  if (cp == 0x85 || cp == 0x180E) {
    return true;
  }
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_Z_MASK) != 0;
}

// ASCII word bytes; bytes >= 0x80 need decoding.
constexpr std::array<bool, 128> make_ascii_word() {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return t;
}
constexpr std::array<bool, 128> k_ascii_word = make_ascii_word();

constexpr bool is_ascii_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One Unicode decimal digit at `pos`: its byte length, 0 when there is none.
size_t digit_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) {
    return 0;
  }
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    return (b >= '0' && b <= '9') ? 1 : 0;
  }
  size_t len = 0;
  return is_digit_cp(decode(s, pos, len)) ? len : 0;
}

bool byte_in(std::string_view s, size_t pos, char lo, char hi) {
  return pos < s.size() && s[pos] >= lo && s[pos] <= hi;
}

// The ends of one octet alternative at `q`, in the order the pattern tries them:
// 25[0-5], 2[0-4]\d, then [01]?\d\d? (with and without the leading [01], longer first).
// Returns how many ends were written; repeats are dropped (they would fail the same way).
size_t octet_ends(std::string_view s, size_t q, std::array<size_t, 6>& ends) {
  size_t n = 0;
  auto add = [&](size_t e) {
    for (size_t i = 0; i < n; ++i) {
      if (ends[i] == e) {
        return;
      }
    }
    ends[n++] = e;
  };
  if (q < s.size() && s[q] == '2') {
    if (byte_in(s, q + 1, '5', '5') && byte_in(s, q + 2, '0', '5')) {
      add(q + 3);
    }
    if (byte_in(s, q + 1, '0', '4')) {
      if (size_t d = digit_at(s, q + 2)) {
        add(q + 2 + d);
      }
    }
  }
  if (byte_in(s, q, '0', '1')) {
    if (size_t d1 = digit_at(s, q + 1)) {
      if (size_t d2 = digit_at(s, q + 1 + d1)) {
        add(q + 1 + d1 + d2);
      }
      add(q + 1 + d1);
    }
  }
  if (size_t d1 = digit_at(s, q)) {
    if (size_t d2 = digit_at(s, q + d1)) {
      add(q + d1 + d2);
    }
    add(q + d1);
  }
  return n;
}

// Tries the ip pattern after its leading \b at `q`, for octet `index` (0-3); the match end or 0.
size_t match_octets(std::string_view s, size_t q, int index) {
  std::array<size_t, 6> ends{};
  size_t n = octet_ends(s, q, ends);
  for (size_t i = 0; i < n; ++i) {
    size_t e = ends[i];
    if (index == 3) {
      // The last character is a digit, so the closing \b needs a non-word character next.
      if (!word_at(s, e)) {
        return e;
      }
      continue;
    }
    if (e < s.size() && s[e] == '.') {
      if (size_t end = match_octets(s, e + 1, index + 1)) {
        return end;
      }
    }
  }
  return 0;
}

}  // namespace

bool word_before(std::string_view s, size_t pos) {
  if (pos == 0) {
    return false;
  }
  auto b = static_cast<unsigned char>(s[pos - 1]);
  if (b < 0x80) {
    return k_ascii_word[b];
  }
  size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  size_t len = 0;
  char32_t cp = decode(s, start, len);
  return start + len == pos && is_word_cp(cp);
}

bool word_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) {
    return false;
  }
  size_t len = 0;
  return is_word_cp(decode(s, pos, len));
}

char32_t decode_char(std::string_view s, size_t pos, size_t& len) { return decode(s, pos, len); }
bool is_word_char(char32_t cp) { return is_word_cp(cp); }
bool is_space_char(char32_t cp) { return is_space_cp(cp); }

size_t skip_spaces(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      if (!((b >= 9 && b <= 13) || b == ' ')) {
        break;
      }
      ++pos;
      continue;
    }
    size_t len = 1;
    if (!is_space_cp(decode(s, pos, len))) {
      break;
    }
    pos += len;
  }
  return pos;
}

namespace {

// Bytes that may start an ip match: ASCII digits, and bytes >= 0x80 (decoded to decide).
constexpr std::array<bool, 256> make_ip_starts() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= '0' && c <= '9') || c >= 0x80;
  }
  return t;
}
constexpr std::array<bool, 256> k_ip_start = make_ip_starts();

}  // namespace

std::vector<Span> ipv4_matches(std::string_view text) {
  std::vector<Span> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t pos = 0;
  // Only a digit with no word character before it can start a match.
  while (pos < size) {
    while (pos < size && !k_ip_start[p[pos]]) {
      ++pos;
    }
    if (pos >= size) {
      break;
    }
    size_t len = 1;
    if (p[pos] >= 0x80 && !is_digit_cp(decode(text, pos, len))) {
      pos += len;
      continue;
    }
    if (!word_before(text, pos)) {
      if (size_t end = match_octets(text, pos, 0)) {
        out.emplace_back(pos, end);
        pos = end;
        continue;
      }
    }
    pos += len;
  }
  return out;
}

namespace {

// Byte classes of the hash scan: 0 non-word ASCII, 1 word ASCII that is not hex, 2 hex digit,
// 3 a byte >= 0x80 (decoded to decide).
constexpr std::array<uint8_t, 256> make_hex_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) {
      t[c] = 3;
    } else if (is_ascii_hex(static_cast<unsigned char>(c))) {
      t[c] = 2;
    } else if (k_ascii_word[c]) {
      t[c] = 1;
    }
  }
  return t;
}
constexpr std::array<uint8_t, 256> k_hex_class = make_hex_classes();

}  // namespace

std::array<std::vector<Span>, 3> digest_matches(std::string_view text) {
  // A match is a whole run of word characters that is all ASCII hex and 32, 40 or 64 long.
  std::array<std::vector<Span>, 3> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t pos = 0;
  while (pos < size) {
    uint8_t cls = k_hex_class[p[pos]];
    if (cls == 0) {
      ++pos;
      continue;
    }
    size_t len = 1;
    if (cls == 3 && !is_word_cp(decode(text, pos, len))) {
      pos += len;
      continue;
    }
    // A word run starts here: first its hex prefix, then whatever word characters remain.
    size_t start = pos;
    while (pos < size && k_hex_class[p[pos]] == 2) {
      ++pos;
    }
    bool all_hex = true;
    while (pos < size) {
      uint8_t c = k_hex_class[p[pos]];
      if (c == 0) {
        break;
      }
      size_t l = 1;
      if (c == 3 && !is_word_cp(decode(text, pos, l))) {
        break;
      }
      all_hex = false;
      pos += l;
    }
    if (all_hex) {
      size_t n = pos - start;
      int slot = n == 32 ? 0 : n == 40 ? 1 : n == 64 ? 2 : -1;
      if (slot >= 0) {
        out[static_cast<size_t>(slot)].emplace_back(start, pos);
      }
    }
  }
  return out;
}

std::vector<Span> hex_matches(std::string_view text, size_t length) {
  auto all = digest_matches(text);
  switch (length) {
    case 32:
      return std::move(all[0]);
    case 40:
      return std::move(all[1]);
    case 64:
      return std::move(all[2]);
    default:
      return {};
  }
}

std::vector<Span> url_matches(std::string_view text) {
  std::vector<Span> out;
  size_t pos = 0;
  while (true) {
    size_t p = text.find("http", pos);
    if (p == std::string_view::npos) {
      break;
    }
    size_t q = p + 4;
    if (q < text.size() && text[q] == 's') {
      ++q;
    }
    if (word_before(text, p) || text.substr(q, 3) != "://") {
      pos = p + 1;
      continue;
    }
    q += 3;
    size_t end = q;
    while (end < text.size()) {
      auto c = static_cast<unsigned char>(text[end]);
      if (c < 0x80) {
        if (c == '"' || c == '\'' || c == '<' || c == '>' || (c >= 9 && c <= 13) || c == ' ') {
          break;
        }
        ++end;
        continue;
      }
      size_t len = 1;
      char32_t cp = decode(text, end, len);
      if (cp == k_invalid || is_space_cp(cp)) {
        break;
      }
      end += len;
    }
    if (end == q) {
      pos = p + 1;
      continue;
    }
    out.emplace_back(p, end);
    pos = end;
  }
  return out;
}

}  // namespace vt::ioc::scan
