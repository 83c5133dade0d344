/*
 * Reads the query string of an objects request and encodes or decodes text for URLs.
 * extract_objects_query splits the raw query first and decodes each name and value afterwards, so
 * an escaped "&" or "=" stays part of its text. A limit then passes through parse_limit, which
 * settles only whether it is a valid number; effective_limit later brings it into the served
 * range.
 */
#include "engine/taxii/objects_query.hpp"

#include "engine/net/url_host.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::taxii {
namespace {

Result<uint32_t> parse_limit(std::string_view text) {
  std::string_view digits = text;
  // The text arrives already form-decoded, so "limit=%2B5" gives "+5" and reads as 5, while
  // "limit=+5" gives " 5" and is refused for its blank.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return make_error("limit: cannot parse integer from empty string");
  }
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return make_error("limit: invalid digit found in string");
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is. 4294967295 passes; 4294967296 is refused at
    // its last digit.
    if (value > UINT32_MAX) {
      return make_error("limit: number too large to fit in target type");
    }
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  if (!plus_is_space) {
    return net::detail::percent_decode(text);
  }
  // "+" is a blank before the escapes are read, so that "%2B" stays a plus sign.
  std::string blanks(text);
  std::replace(blanks.begin(), blanks.end(), '+', ' ');
  return net::detail::percent_decode(blanks);
}

namespace {

std::string percent_encode_keeping(std::string_view text, std::string_view k_kept) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 is a valid index into k_hex:
  // 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || k_kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += k_hex[c >> 4];
      out += k_hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode_segment(std::string_view text) {
  return percent_encode_keeping(text, "-._~!$&'()*+,;=:@");
}

std::string percent_encode_query_value(std::string_view text) {
  return percent_encode_keeping(text, "-._~");
}

Result<TaxiiObjectsQuery> extract_objects_query(std::optional<std::string_view> query) {
  TaxiiObjectsQuery out;
  if (!query) {
    return out;
  }
  std::string_view rest = *query;
  bool more = true;
  while (more) {
    size_t amp = rest.find('&');
    // Set before the pair is handled, so the last piece, which has no "&" after it, is still
    // processed before the loop ends.
    more = amp != std::string_view::npos;
    std::string_view pair = rest.substr(0, amp);
    rest = more ? rest.substr(amp + 1) : std::string_view{};
    if (pair.empty()) {
      continue;
    }
    // Only the first "=" splits, so "next=a=b" has the value "a=b". Without any "=" the value is
    // empty: a bare "next" is stored as empty text, a bare "limit" is an error.
    size_t eq = pair.find('=');
    const std::string name = percent_decode(pair.substr(0, eq), true);
    const std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (name == "limit") {
      if (out.limit) {
        return make_error("invalid query: duplicate field `limit`");
      }
      auto limit = parse_limit(percent_decode(raw_value, true));
      if (!limit) {
        return make_error("invalid query: {}", limit.error().message());
      }
      out.limit = *limit;
    } else if (name == "next") {
      if (out.next) {
        return make_error("invalid query: duplicate field `next`");
      }
      out.next = text::repair_utf8(percent_decode(raw_value, true));
    }
  }
  return out;
}

uint32_t effective_limit(const TaxiiObjectsQuery& query) {
  // Out-of-range numbers are adjusted here, not refused, and the query keeps what the client sent:
  // 7000 stays in query.limit while 5000 is returned.
  uint32_t limit = query.limit.value_or(k_default_objects_limit);
  if (limit == 0) {
    return 1;
  }
  return limit > k_max_objects_limit ? k_max_objects_limit : limit;
}

}  // namespace vt::taxii
