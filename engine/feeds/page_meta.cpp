#include "engine/feeds/page_meta.hpp"

#include "engine/feeds/page_meta_scan.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

namespace vt::feeds {
namespace {

// Group 1 of the leftmost match, or nothing.
std::optional<std::string_view> first_value(const Regex& re, std::string_view html) {
  auto m = re.find(html);
  if (!m || !m->matched(1)) {
    return std::nullopt;
  }
  return m->str(html, 1);
}

std::optional<std::string> trimmed(std::optional<std::string_view> value) {
  if (!value) {
    return std::nullopt;
  }
  return std::string(text::trim_ws(*value));
}

// The first of the three formats that reads the whole value; the offset is kept.
std::optional<net::ParsedTime> parse_published(std::string_view value) {
  if (auto t = net::parse_rfc3339(value)) {
    return t;
  }
  if (auto t = net::parse_rfc2822(value)) {
    return t;
  }
  return net::parse_with_pattern(value, "%Y-%m-%d %H:%M:%S %z");
}

}  // namespace

PageMeta extract_page_metadata(std::string_view html) {
  static const Regex title_element = Regex::fixed(R"re(<title>([^<]+)</title>)re");
  static const Regex structured_date = Regex::fixed(R"re("datePublished"\s*:\s*"([^"]+)")re");
  static constexpr MetaAttribute k_wanted[] = {
      {"property=", "og:title"}, {"name=", "author"}, {"property=", "article:published_time"}};

  PageMeta meta;
  auto found = find_meta_contents(html, k_wanted);

  // The open-graph title wins even when it trims to nothing.
  if (auto og = found[0]) {
    meta.title = trimmed(og);
  } else {
    meta.title = trimmed(first_value(title_element, html));
  }

  meta.author = trimmed(found[1]);

  // A published meta that does not parse is final: the structured data is not consulted.
  auto raw = found[2];
  if (!raw) {
    raw = first_value(structured_date, html);
  }
  if (raw) {
    meta.published = parse_published(text::trim_ws(*raw));
  }
  return meta;
}

}  // namespace vt::feeds
