#pragma once

#include "engine/net/dates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::feeds {

// What an article page says about itself. Values are as written in the HTML (character
// references are not decoded), trimmed of white space.
struct PageMeta {
  std::optional<std::string> title;
  std::optional<std::string> author;
  // The publication time with the UTC offset the page gives.
  std::optional<net::ParsedTime> published;
};

// Title (og:title, else the title element), author (meta name="author") and publication time
// (article:published_time, else a JSON-LD "datePublished") read from the raw HTML by fixed
// patterns; the time is read as RFC 3339, RFC 2822 or "%Y-%m-%d %H:%M:%S %z". Never fails:
// what is not found is absent. Pure and thread-safe.
PageMeta extract_page_metadata(std::string_view html);

}  // namespace vt::feeds
