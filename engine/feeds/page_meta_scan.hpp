#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vt::feeds {

// One attribute a `<meta` tag must hold, e.g. {"property=", "og:title"}.
struct MetaAttribute {
  std::string_view attribute;
  std::string_view value;
};

// For each wanted attribute, in order: the content value of the first `<meta` tag holding
// ATTRIBUTE"VALUE" and, later in the same tag, content="..."; either quote may stand anywhere a
// quote is written. Where a tag repeats them, the last content after the last usable attribute
// counts, and the value runs to the next quote, even past the tag's end. Linear time; no
// value spans a byte that is not valid UTF-8. Nothing for what is absent.
std::vector<std::optional<std::string_view>> find_meta_contents(std::string_view html,
                                                                std::span<const MetaAttribute> wanted);

}  // namespace vt::feeds
