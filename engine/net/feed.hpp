#pragma once

#include "shared/result.hpp"
#include "shared/time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::net {

enum class FeedFormat { rss0, rss1, rss2, atom, json };

// A text element of a feed; `content` is the element's text as the feed gives it (for
// type="xhtml" the markup inside the wrapper div).
struct FeedText {
  std::string content_type = "text/plain";
  std::string content;
};

struct FeedContent {
  std::optional<std::string> body{};  // none when the content lives elsewhere (Atom src)
  std::string content_type = "text/html";
  std::optional<std::string> src{};
};

struct FeedPerson {
  std::string name{};
  std::optional<std::string> uri{};
  std::optional<std::string> email{};
};

struct FeedLink {
  std::string href{};
  std::optional<std::string> rel{};
  std::optional<std::string> media_type{};
  std::optional<std::string> href_lang{};
  std::optional<std::string> title{};
  std::optional<uint64_t> length{};
};

struct FeedEntry {
  std::string id{};  // may be empty
  std::optional<FeedText> title{};
  std::vector<FeedLink> links{};  // document order
  std::optional<FeedText> summary{};
  std::optional<FeedContent> content{};
  std::vector<FeedPerson> authors{};
  std::optional<Timestamp> published{};  // UTC
  std::optional<Timestamp> updated{};    // UTC
};

struct ParsedFeed {
  FeedFormat format = FeedFormat::rss2;
  std::optional<FeedText> title{};
  std::vector<FeedEntry> entries{};  // document order
};

// Parses RSS 0.9x/1.0/2.0, Atom 1.0 or JSON Feed 1.x, recognised from the content. The
// charset hint (from Content-Type) is used when the bytes carry no BOM. Fails on anything
// that is no feed (an HTML page, an empty body, unreadable XML or JSON).
Result<ParsedFeed> parse_feed(std::string_view bytes,
                              std::optional<std::string_view> charset_hint = std::nullopt);

}  // namespace vt::net
