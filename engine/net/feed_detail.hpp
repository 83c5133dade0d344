#pragma once

// Internal pieces of the feed parser, shared by its XML and JSON halves.

#include "engine/net/feed.hpp"

#include <string>
#include <string_view>

namespace vt::net::detail {

// Rewrites HTML named entities that XML lacks (&nbsp;, &mdash;, ...) as numeric references
// and escapes a bare "&", outside CDATA sections and comments.
std::string repair_entities(std::string_view xml);

// Makes the element nesting of hand-written feeds sound before the XML parser sees it: an end
// tag closes the open elements above its match, an end tag that matches nothing is dropped and
// a "<" that starts no markup is escaped. Well-formed documents come back unchanged.
std::string balance_tags(std::string_view xml);

// Parses UTF-8 XML text into a feed (RSS or Atom).
Result<ParsedFeed> parse_xml_feed(const std::string& utf8);

// Parses UTF-8 JSON text as a JSON Feed.
Result<ParsedFeed> parse_json_feed(const std::string& utf8);

// Feed dates: RFC 2822 or RFC 3339, whichever reads; the preferred one is tried first.
std::optional<Timestamp> parse_feed_date(std::string_view text, bool rfc3339_first);

std::string_view trim_ascii_ws(std::string_view s);

}  // namespace vt::net::detail
