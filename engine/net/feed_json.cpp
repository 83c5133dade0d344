/*
 * Turns a JSON Feed document into the common feed structure. The text must parse as an object and
 * carry a JSON Feed version address before its items are read. From there on reading is lenient: a
 * member that is absent or of an unusable type is left out, and the rest of the feed is kept.
 */
#include "engine/net/feed_detail.hpp"

#include <nlohmann/json.hpp>

namespace vt::net::detail {
namespace {

using nlohmann::json;

// Floating-point numbers, booleans, null, arrays and objects count as absent. An integer is
// returned as its text, so an id of 42 becomes "42".
std::optional<std::string> str_member(const json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) {
    return std::nullopt;
  }
  if (it->is_string()) {
    return it->get<std::string>();
  }
  // Some feeds write numeric ids.
  if (it->is_number_integer() || it->is_number_unsigned()) {
    return it->dump();
  }
  return std::nullopt;
}

FeedPerson json_person(const json& a) {
  FeedPerson p;
  p.name = str_member(a, "name").value_or("");
  p.uri = str_member(a, "url");
  return p;
}

FeedEntry json_item(const json& item) {
  FeedEntry e;
  // An item without an id is kept with an empty one.
  e.id = std::string(trim_ascii_ws(str_member(item, "id").value_or("")));
  if (auto t = str_member(item, "title")) {
    e.title = FeedText{"text/plain", *t};
  }
  if (auto u = str_member(item, "url"); u && !trim_ascii_ws(*u).empty()) {
    e.links.push_back(FeedLink{.href = std::string(trim_ascii_ws(*u)), .rel = "alternate"});
  }
  if (auto u = str_member(item, "external_url"); u && !trim_ascii_ws(*u).empty()) {
    e.links.push_back(FeedLink{.href = std::string(trim_ascii_ws(*u)), .rel = "related"});
  }
  if (auto s = str_member(item, "summary")) {
    e.summary = FeedText{"text/plain", *s};
  }
  // HTML wins when both forms are present, even if it is an empty string.
  if (auto html = str_member(item, "content_html")) {
    e.content = FeedContent{.body = *html, .content_type = "text/html"};
  } else if (auto txt = str_member(item, "content_text")) {
    e.content = FeedContent{.body = *txt, .content_type = "text/plain"};
  }
  // 1.1 has "authors", 1.0 a single "author".
  if (auto it = item.find("authors"); it != item.end() && it->is_array()) {
    // An "authors" array settles the matter even when empty; the single "author" is read only if
    // there is no such array.
    for (const auto& a : *it) {
      if (a.is_object()) {
        e.authors.push_back(json_person(a));
      }
    }
  } else if (auto one = item.find("author"); one != item.end() && one->is_object()) {
    e.authors.push_back(json_person(*one));
  }
  if (auto d = str_member(item, "date_published")) {
    // The flag tries RFC 3339 first, with RFC 2822 as the fallback. An unreadable date leaves the
    // field unset and the item stays.
    e.published = parse_feed_date(*d, true);
  }
  if (auto d = str_member(item, "date_modified")) {
    e.updated = parse_feed_date(*d, true);
  }
  return e;
}

}  // namespace

Result<ParsedFeed> parse_json_feed(const std::string& utf8) {
  // With exceptions off, bad input yields a discarded value, which the next check turns into an
  // error.
  json doc = json::parse(utf8, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    return Error("invalid JSON", ErrorKind::parse);
  }
  std::string version = str_member(doc, "version").value_or("");
  // Only the prefix is compared, so any version number after it is accepted.
  if (!version.starts_with("https://jsonfeed.org/version/") &&
      !version.starts_with("http://jsonfeed.org/version/")) {
    return Error("JSON document is not a JSON Feed", ErrorKind::parse);
  }
  ParsedFeed feed;
  feed.format = FeedFormat::json;
  if (auto t = str_member(doc, "title")) {
    feed.title = FeedText{"text/plain", *t};
  }
  // A missing or non-array "items" gives a valid feed with no entries, and elements that are not
  // objects are skipped.
  if (auto it = doc.find("items"); it != doc.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (item.is_object()) {
        feed.entries.push_back(json_item(item));
      }
    }
  }
  return feed;
}

}  // namespace vt::net::detail
