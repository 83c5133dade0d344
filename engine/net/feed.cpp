#include "engine/net/feed.hpp"

#include "engine/net/charset.hpp"
#include "engine/net/dates.hpp"
#include "engine/net/feed_detail.hpp"
#include "shared/text.hpp"

namespace vt::net {
namespace detail {

std::string_view trim_ascii_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && ws(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<Timestamp> parse_feed_date(std::string_view text, bool rfc3339_first) {
  std::string_view t = trim_ascii_ws(text);
  if (t.empty()) {
    return std::nullopt;
  }
  auto first = rfc3339_first ? parse_rfc3339(t) : parse_rfc2822(t);
  if (first) {
    return first->utc;
  }
  auto second = rfc3339_first ? parse_rfc2822(t) : parse_rfc3339(t);
  if (second) {
    return second->utc;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

bool names_utf8(std::string_view charset) {
  return text::iequals_ascii(charset, "utf-8") || text::iequals_ascii(charset, "utf8");
}

// Servers and feed generators often disagree on the charset. When one of them says UTF-8 and
// the other does not, the bytes decide: valid UTF-8 is read as UTF-8, anything else by the
// other name. Otherwise the usual order applies (BOM, hint, declaration).
std::string feed_charset(std::string_view bytes, std::optional<std::string_view> hint) {
  auto declared = sniff_declared_charset(bytes);
  if (!sniff_bom(bytes) && hint && declared && names_utf8(*hint) != names_utf8(*declared)) {
    if (text::is_valid_utf8(bytes)) {
      return "UTF-8";
    }
    return names_utf8(*hint) ? *declared : std::string(*hint);
  }
  return choose_charset(bytes, hint);
}

}  // namespace

Result<ParsedFeed> parse_feed(std::string_view bytes, std::optional<std::string_view> charset_hint) {
  std::string text = decode_to_utf8(bytes, feed_charset(bytes, charset_hint));
  // XML has no NUL character; the parser would end the document at the first one.
  std::erase(text, '\0');
  std::string_view body = detail::trim_ascii_ws(text);
  if (body.empty()) {
    return Error("empty document", ErrorKind::parse);
  }
  if (body.front() == '{') {
    return detail::parse_json_feed(std::string(body));
  }
  if (text::istarts_with_ascii(body, "<!doctype html")) {
    return Error("the document is an HTML page, not a feed", ErrorKind::parse);
  }
  if (body.front() != '<') {
    return Error("the document is neither XML nor JSON", ErrorKind::parse);
  }
  return detail::parse_xml_feed(detail::balance_tags(detail::repair_entities(body)));
}

}  // namespace vt::net
