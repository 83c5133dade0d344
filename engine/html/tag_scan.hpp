#pragma once

// Reading one tag the way the HTML tokenizer reads it (not part of the module's interface).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::html::detail {

inline constexpr size_t k_npos = std::string_view::npos;

// Position of the first "</name" at or after `from` (ASCII case ignored), or npos.
size_t find_end_tag(std::string_view s, size_t from, std::string_view name);

// What the tokenizer makes of a tag's attributes.
struct TagScan {
  size_t end = k_npos;        // position of the closing '>'; npos when the text ends inside the tag
  size_t cut = k_npos;        // where the first attribute past the cap starts; npos within the cap
  size_t cut_end = k_npos;    // where the bytes to drop for the cap end ('>', "/>" or the text's end)
  bool self_closing = false;  // the tag ends in "/>" outside an attribute value
  uint64_t attributes = 0;    // the attributes' names and values, in any order, as one hash
};

// Reads the attributes of a tag whose name ends at `pos`, through the tokenizer's attribute
// states (a quote starts a value only after '=', a value may hold '>', "/" before '>' marks a
// self-closing tag). Attributes after the first `max_attributes` are marked for dropping.
TagScan scan_tag(std::string_view s, size_t pos, size_t max_attributes, bool hash_attributes);

}  // namespace vt::html::detail
