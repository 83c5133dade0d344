/*
 * Splits an absolute URL into a normalised host and path, following the URL standard's rules for
 * web-like schemes. parse_url_parts cuts the text into scheme, authority and rest; parse_host then
 * turns the host into an ASCII domain, a dotted IPv4 address or a checked IPv6 literal, and
 * parse_path resolves dot segments. User info, port, query and fragment are not returned. A part
 * that fails its check makes the whole result empty. The only shared state is the ICU handle that
 * domain_to_ascii opens once.
 */
#include "engine/ioc/url_parts.hpp"

#include "shared/text.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vt::ioc {

namespace {

// Expects lower case. Other schemes, file among them, are refused, so the later steps can treat
// "\" as "/" and require a host.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp";
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (is_ascii_digit(c)) {
    return c - '0';
  }
  // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. The caller must have
  // checked that c is a hex digit.
  return (c | 0x20) - 'a' + 10;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or non-hex escape such as "%4" or "%zz" is copied unchanged; its "%" later
    // makes parse_host refuse the host.
    if (s[i] == '%' && i + 2 < s.size() && is_ascii_hex(s[i + 1]) && is_ascii_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Applied after percent-decoding and IDNA mapping, so an encoded delimiter such as "%2F" cannot
// end up inside a host.
bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) {
    return true;
  }
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// UTS #46 to-ASCII with the URL standard's options (no STD3 rules, no DNS length or hyphen
// checks, non-transitional); nothing on an error.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Opened on the first call and kept for the life of the process. If opening fails, the null is
  // kept too and every later conversion yields nothing.
  static UIDNA* const idna = [] {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &ec);
    return U_SUCCESS(ec) ? p : nullptr;
  }();
  // ICU takes int32_t lengths; the halved limit also leaves room for the 64 spare bytes added to
  // the buffer below.
  if (idna == nullptr || domain.size() > INT32_MAX / 2) {
    return std::nullopt;
  }
  std::string out(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &ec);
    // On overflow n holds the length ICU needs, so one retry with that size is enough. A second
    // overflow falls into the failure branch.
    if (ec == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(ec)) {
      return std::nullopt;
    }
    // ICU reports these length and hyphen findings in info.errors even when ec is a success, so
    // they are masked out here; the remaining bits still reject the name.
    constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~ignored) != 0) {
      return std::nullopt;
    }
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::nullopt;
}

// One IPv4 number part (decimal, 0x hex or 0-led octal); nothing when it is not a number.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  // "0x" with no digits after it passes and counts as 0, in line with ends_in_number. A lone "0"
  // stays decimal, "010" is 8, and "08" fails because 8 is no octal digit.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  uint64_t v = 0;
  for (char c : part) {
    int d = -1;
    if (radix == 16 && is_ascii_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    }
    if (d < 0) {
      return std::nullopt;
    }
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) {
      v = 0x100000000ull;  // too large either way; keep it from overflowing
    }
  }
  return v;
}

// Always returns at least one part, so callers may use back() unchecked: "" gives one empty part
// and "a." gives "a" and "". The parts are views into s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

// Looks at the last label only, ignoring one trailing dot. A true result commits parse_host to
// IPv4: "foo.09" is then refused instead of being kept as a domain.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) {
    return true;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::all_of(last.begin() + 2, last.end(), is_ascii_hex);
  }
  return false;
}

std::optional<std::string> parse_ipv4_host(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return std::nullopt;
  }
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) {
      return std::nullopt;
    }
    nums.push_back(*n);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i) {
    if (nums[i] > 255) {
      return std::nullopt;
    }
  }
  // The last part fills all bytes the earlier ones leave: four parts allow it 1 byte, one part
  // allows 4. For "192.168.257" the limit is 65536, and 257 spreads over two bytes to give
  // 192.168.1.1.
  uint64_t limit = 1ull << (8 * (5 - nums.size()));
  if (nums.back() >= limit) {
    return std::nullopt;
  }
  uint64_t addr = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) {
    addr += nums[i] << (8 * (3 - i));
  }
  return std::to_string((addr >> 24) & 0xFF) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
         std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

// The URL standard's IPv6 parser, as a validity check only.
bool is_valid_ipv6(std::string_view s) {
  // piece counts the 16-bit groups seen so far, and compress is set once "::" has appeared.
  std::array<unsigned, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t i = 0;
  // Reading past the end gives '\0', which matches no expected character, so look-ahead needs no
  // bounds checks.
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  if (at(i) == ':') {
    if (at(i + 1) != ':') {
      return false;
    }
    i += 2;
    compress = ++piece;
  }
  while (i < s.size()) {
    // Input left after eight groups is an error; stopping here also keeps address[piece] in
    // bounds.
    if (piece == 8) {
      return false;
    }
    if (s[i] == ':') {
      if (compress) {
        return false;
      }
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && i < s.size() && is_ascii_hex(s[i])) {
      value = value * 16 + static_cast<unsigned>(hex_value(s[i]));
      ++i, ++length;
    }
    if (at(i) == '.') {
      if (length == 0) {
        return false;
      }
      i -= length;
      if (piece > 6) {
        return false;
      }
      size_t numbers_seen = 0;
      while (i < s.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (s[i] == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return false;
          }
        }
        if (!is_ascii_digit(at(i))) {
          return false;
        }
        while (is_ascii_digit(at(i))) {
          unsigned n = static_cast<unsigned>(s[i] - '0');
          if (!ipv4_piece) {
            ipv4_piece = n;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused, so "0" passes and "01" does not.
            return false;
          } else {
            ipv4_piece = *ipv4_piece * 10 + n;
          }
          if (*ipv4_piece > 255) {
            return false;
          }
          ++i;
        }
        address[piece] = address[piece] * 0x100 + *ipv4_piece;
        ++numbers_seen;
        // Two decimal numbers fill one 16-bit group.
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return false;
      }
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single colon at the end, as in "1:2:", is refused, while "1::" passes because a second
      // colon follows.
      if (i >= s.size()) {
        return false;
      }
    } else if (i < s.size()) {
      return false;
    }
    address[piece++] = value;
  }
  // Without "::" exactly eight groups are required; with it, fewer will do.
  return compress || piece == 8;
}

// The order matters: decoding comes before IDNA mapping, and the byte and number checks see the
// final ASCII form. "0x7f.1" thus becomes 127.0.0.1. An IPv6 literal is returned as written,
// brackets included.
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || !is_valid_ipv6(input.substr(1, input.size() - 2))) {
      return std::nullopt;
    }
    return std::string(input);
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii || ascii->empty()) {
    return std::nullopt;
  }
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  if (ends_in_number(*ascii)) {
    return parse_ipv4_host(*ascii);
  }
  return ascii;
}

bool is_single_dot(std::string_view seg) { return seg == "." || text::iequals_ascii(seg, "%2e"); }

bool is_double_dot(std::string_view seg) {
  return seg == ".." || text::iequals_ascii(seg, ".%2e") || text::iequals_ascii(seg, "%2e.") ||
         text::iequals_ascii(seg, "%2e%2e");
}

// Stops at "?" or "#" and returns a path that starts with "/", even for empty input. Text is
// copied without changing its escapes. For "/a/b/../c?x" the path grows to "/a/b", drops back to
// "/a" and ends as "/a/c".
std::string parse_path(std::string_view rest) {
  // Built in place: each segment is "/" + text; ".." drops the last one.
  std::string path;
  path.reserve(rest.size() + 1);
  size_t i = 0;
  if (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) {
    ++i;
  }
  while (true) {
    size_t end = i;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?' && rest[end] != '#') {
      ++end;
    }
    std::string_view seg = rest.substr(i, end - i);
    bool last = end >= rest.size() || rest[end] == '?' || rest[end] == '#';
    if (is_double_dot(seg)) {
      // With nothing left to drop, ".." stays at the root.
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) {
        path.resize(slash);
      }
      // A final dot segment names a directory, so the slash is kept: "/a/b/.." gives "/a/".
      if (last) {
        path += '/';
      }
    } else if (is_single_dot(seg)) {
      if (last) {
        path += '/';
      }
    } else {
      path += '/';
      path.append(seg);
    }
    if (last) {
      break;
    }
    i = end + 1;
  }
  return path;
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) {
    raw.remove_prefix(1);
  }
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) {
    raw.remove_suffix(1);
  }
  // Holds the cleaned copy that s then views, so it must outlive every view cut from s below. It
  // stays empty when nothing has to be removed.
  std::string input;
  std::string_view s = raw;
  if (raw.find_first_of("\t\n\r") != std::string_view::npos) {
    input.reserve(raw.size());
    for (char c : raw) {
      if (c != '\t' && c != '\n' && c != '\r') {
        input.push_back(c);
      }
    }
    s = input;
  }

  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(s[0])) {
    return std::nullopt;
  }
  for (size_t k = 1; k < colon; ++k) {
    char c = s[k];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  if (!is_special_scheme(text::ascii_lower(s.substr(0, colon)))) {
    return std::nullopt;
  }
  size_t i = colon + 1;
  while (i < s.size() && (s[i] == '/' || s[i] == '\\')) {
    ++i;
  }
  size_t auth_end = i;
  while (auth_end < s.size() && s[auth_end] != '/' && s[auth_end] != '\\' && s[auth_end] != '?' &&
         s[auth_end] != '#') {
    ++auth_end;
  }
  std::string_view authority = s.substr(i, auth_end - i);
  // User info is cut at the last "@" before the port is searched for, since it may itself contain
  // "@" or ":". "u:p@q@host" leaves "host".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // Host and port split at the first ":" outside brackets.
  size_t port_colon = std::string_view::npos;
  // Colons inside brackets belong to an IPv6 address: "[::1]:80" splits into "[::1]" and "80".
  bool in_brackets = false;
  for (size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '[') {
      in_brackets = true;
    } else if (authority[k] == ']') {
      in_brackets = false;
    } else if (authority[k] == ':' && !in_brackets) {
      port_colon = k;
      break;
    }
  }
  std::string_view host_text = authority.substr(0, port_colon);
  if (host_text.empty()) {
    return std::nullopt;
  }
  if (port_colon != std::string_view::npos) {
    // The port is only validated. An empty one, as in "host:", passes, and the range test after
    // each digit keeps value from overflowing on long input.
    std::string_view port = authority.substr(port_colon + 1);
    uint64_t value = 0;
    for (char c : port) {
      if (!is_ascii_digit(c)) {
        return std::nullopt;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > 65535) {
        return std::nullopt;
      }
    }
  }
  auto host = parse_host(host_text);
  if (!host) {
    return std::nullopt;
  }
  return UrlParts{std::move(*host), parse_path(s.substr(auth_end))};
}

}  // namespace vt::ioc
