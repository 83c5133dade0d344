/*
 * Parses the host part of a URL into a kind and a canonical text, and holds the percent coding
 * shared with the URL parser. parse_host() picks the route: brackets lead to the IPv6 parser and
 * serialiser, opaque hosts are checked and escaped, and the rest goes to parse_domain(). There the
 * name is unescaped, lowered or mapped by ICU, checked for forbidden characters, and read as IPv4
 * if its last label is a number. That order matters, since unescaping and mapping can both produce
 * characters that the later steps must see. Only the ICU instance is kept between calls.
 */
#include "engine/net/url_host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vt::net::detail {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a character that is not a hex digit; callers test the sign before using the value.
int hex_value(char c) {
  if (is_ascii_digit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

char ascii_lower_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "%" is not in this list, so an opaque host may carry escapes such as "%20".
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains are tested after unescaping, so a "%" still present is literal text and not an escape:
// "a%2541" becomes "a%41" and is refused.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Returns at least one part, so back() is valid for callers: "" gives one empty part and "a."
// gives "a" and "". The views point into s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x. Values that
// cannot fit any address are clamped so that the caller still rejects them.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part is no number, which rejects addresses such as "1..2".
  if (s.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  // The prefix selects the radix: "0x10" is 16, "010" is 8 and "10" is 10. A bare "0x" has no
  // digits left and counts as 0, and a single "0" stays decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // The clamp lies above 2^32, the largest limit parse_ipv4() uses, and is small enough that
  // multiplying it by 16 still fits in 64 bits, so a long run of digits cannot wrap round to a
  // valid value.
  constexpr uint64_t k_clamp = uint64_t{1} << 40;
  uint64_t value = 0;
  for (char c : s) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= radix || (radix != 16 && !is_ascii_digit(c))) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    if (value > k_clamp) {
      value = k_clamp;
    }
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) {
    all_digits = all_digits && is_ascii_digit(c);
  }
  return all_digits || parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last one fills the bytes that the others leave.
Result<ParsedHost> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return Error("invalid IPv4 address", ErrorKind::parse);
  }
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) {
      return Error("invalid IPv4 address", ErrorKind::parse);
    }
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return Error("invalid IPv4 address", ErrorKind::parse);
    }
  }
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) {
    return Error("invalid IPv4 address", ErrorKind::parse);
  }
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return ParsedHost{HostKind::ipv4, fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                                                (address >> 8) & 0xFF, address & 0xFF)};
}

std::optional<std::array<uint16_t, 8>> parse_ipv6_pieces(std::string_view s) {
  // Starts at zero for two reasons: pieces that are not written stand for the zeros of "::", and
  // the embedded IPv4 code adds to what is there.
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return std::nullopt;
    }
    p += 2;
    // "::" itself takes up one zero piece, and compress keeps the index of the piece after it. In
    // "::1" both become 1, so the digit lands in address[1] until the final shift.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) {
      return std::nullopt;
    }
    if (at(p) == ':') {
      // A second "::" would make the number of zeros ambiguous.
      if (compress) {
        return std::nullopt;
      }
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // Stops after four digits. A fifth is then neither ":" nor the end and is refused below.
    while (length < 4 && at(p) != -1 && hex_value(s[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(s[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0 || piece > 6) {
        return std::nullopt;
      }
      // The first number was read as hex up to the dot; going back lets it be read again as
      // decimal.
      p -= length;
      int numbers_seen = 0;
      while (at(p) != -1) {
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(s[p])) {
          return std::nullopt;
        }
        // Empty until the first digit, which tells a lone "0" from a leading zero: "0" is
        // accepted, "01" is not.
        std::optional<unsigned> part;
        while (at(p) != -1 && is_ascii_digit(s[p])) {
          unsigned digit = static_cast<unsigned>(s[p] - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return std::nullopt;
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) {
            return std::nullopt;
          }
          ++p;
        }
        // Two numbers share one 16-bit piece: for "1.2" it holds 1, then 1 * 256 + 2, which is
        // 0x0102. The index moves on after the second and the fourth.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return std::nullopt;
      }
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ":" must be followed by something, so "1:" fails, while "1::" goes on to the
      // compression branch.
      if (at(p) == -1) {
        return std::nullopt;
      }
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces written after "::" to the end, last one first. "1::2:3" is stored as 1, 0,
    // 2, 3 with compress 2 and piece 4, so two swaps put 3 into slot 7 and 2 into slot 6, with
    // zeros between.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<size_t> compress;
  // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison below
  // lets the earlier of two equal runs win.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) {
      ++j;
    }
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = (j == i) ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) {
      continue;
    }
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece its ":" is already in the output, so one more completes the "::";
      // at the start both are needed. 1, six zeros and 2 become "1:", then ":", then "2", which is
      // "[1::2]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) {
      out += ':';
    }
  }
  out += ']';
  return out;
}

struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// The UTS #46 instance is immutable and may be used from many threads at once.
const UIDNA* uts46() {
  // Opened once, on first use, with the thread-safe initialisation of a function-local static. If
  // opening fails, the null pointer stays for the rest of the process.
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional processing keeps characters such as the German sharp s as they are instead
    // of mapping them to "ss".
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? p : nullptr);
  }();
  return instance.get();
}

std::optional<std::string> idna_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  // ICU takes lengths as int32_t, so a larger size must be stopped before the casts below.
  if (idna == nullptr || domain.size() > 0x7FFFFFFF) {
    return std::nullopt;
  }
  // Hyphen placement and DNS lengths are not checked for URLs.
  constexpr uint32_t k_ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // A first guess at the size. If it is too small, ICU reports the length it needs and the second
  // round uses that; a second overflow counts as a failure.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    // ICU reports faults in the name through info.errors while status can still be a success, so
    // both must be looked at.
    if (U_FAILURE(status) || (info.errors & ~k_ignored) != 0) {
      return std::nullopt;
    }
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::nullopt;
}

Result<ParsedHost> parse_domain(std::string_view input) {
  // Unescaping comes first so that "%41.com" and "a.com" end up as the same host.
  std::string domain = percent_decode(input);
  bool ascii = true;
  for (char c : domain) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  // A label starting with "xn--" is ASCII but holds encoded Unicode, so it has to go through IDNA
  // to be validated. The prefix matches in either case.
  bool has_ace_label = false;
  for (auto label : split_dots(domain)) {
    has_ace_label =
        has_ace_label || (label.size() >= 4 && ascii_lower_char(label[0]) == 'x' &&
                          ascii_lower_char(label[1]) == 'n' && label[2] == '-' && label[3] == '-');
  }
  std::string ascii_domain;
  // IDNA's label processing costs labels times length: a host longer than a DNS name can be
  // (253 bytes, a final dot aside) could never be looked up and does not reach it.
  constexpr size_t k_max_dns_name = 253;
  const bool too_long = domain.size() - (domain.ends_with('.') ? 1 : 0) > k_max_dns_name;
  // Plain ASCII names need lowering and nothing else, so they skip ICU and the length limit that
  // guards it.
  if (ascii && !has_ace_label) {
    ascii_domain.reserve(domain.size());
    for (char c : domain) {
      ascii_domain += ascii_lower_char(c);
    }
  } else if (too_long) {
    return Error("invalid international domain name", ErrorKind::parse);
  } else {
    auto mapped = idna_to_ascii(domain);
    if (!mapped) {
      return Error("invalid international domain name", ErrorKind::parse);
    }
    ascii_domain = std::move(*mapped);
  }
  // The mapping can remove characters entirely, for instance a host made of a lone soft hyphen, so
  // a name that was not empty before can be empty here.
  if (ascii_domain.empty()) {
    return Error("empty host", ErrorKind::parse);
  }
  // Checked on the final text, because "%2F" unescapes to "/" and IDNA maps full-width forms to
  // ASCII.
  for (char c : ascii_domain) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return Error("invalid domain character", ErrorKind::parse);
    }
  }
  if (ends_in_a_number(ascii_domain)) {
    return parse_ipv4(ascii_domain);
  }
  return ParsedHost{HostKind::domain, std::move(ascii_domain)};
}

}  // namespace

// Makes one pass and copies malformed escapes unchanged: "%zz" stays, and "%2541" becomes "%41"
// without being decoded again.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Appends c, escaped if the chosen set asks for it. The c0_control set escapes controls and bytes
// above 0x7E alone; the other sets add the punctuation listed below. "%" is in none of them, so
// existing escapes survive.
void percent_encode_append(std::string& out, unsigned char c, EncodeSet set) {
  // Covers DEL and each byte of a multi-byte UTF-8 character, so C3 A9 becomes "%C3%A9" over two
  // calls.
  bool encode = c <= 0x1F || c > 0x7E;
  if (!encode && set != EncodeSet::c0_control) {
    switch (c) {
      case ' ':
      case '"':
      case '<':
      case '>':
        encode = true;
        break;
      case '`':
        encode = set == EncodeSet::fragment || set == EncodeSet::path || set == EncodeSet::userinfo;
        break;
      case '#':
        encode = set != EncodeSet::fragment;
        break;
      case '\'':
        encode = set == EncodeSet::special_query;
        break;
      case '?':
      case '{':
      case '}':
        encode = set == EncodeSet::path || set == EncodeSet::userinfo;
        break;
      case '/':
      case ':':
      case ';':
      case '=':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '^':
      case '|':
        encode = set == EncodeSet::userinfo;
        break;
      default:
        break;
    }
  }
  if (encode) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    out += '%';
    out += k_hex[c >> 4];
    out += k_hex[c & 0x0F];
  } else {
    out += static_cast<char>(c);
  }
}

// Brackets are tested before the opaque flag, so IPv6 addresses are recognised for every scheme.
// An opaque host keeps its letter case and is not read as IPv4.
Result<ParsedHost> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    // The length test covers a lone "[", which would otherwise make size() - 2 wrap round.
    if (input.size() < 2 || input.back() != ']') {
      return Error("invalid IPv6 address", ErrorKind::parse);
    }
    auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!pieces) {
      return Error("invalid IPv6 address", ErrorKind::parse);
    }
    return ParsedHost{HostKind::ipv6, serialize_ipv6(*pieces)};
  }
  if (opaque) {
    std::string out;
    for (char c : input) {
      if (is_forbidden_host_char(static_cast<unsigned char>(c))) {
        return Error("invalid domain character", ErrorKind::parse);
      }
      percent_encode_append(out, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    // Braced initialisers are evaluated from left to right, so out.empty() is read before the
    // string is moved away.
    return ParsedHost{out.empty() ? HostKind::empty : HostKind::opaque, std::move(out)};
  }
  if (input.empty()) {
    return Error("empty host", ErrorKind::parse);
  }
  return parse_domain(input);
}

}  // namespace vt::net::detail
