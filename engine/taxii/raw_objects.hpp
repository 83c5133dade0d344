#pragma once

// Stored objects written back out as the objects route serves them.

#include <string>
#include <string_view>

namespace vt::taxii {

// Appends `raw` as compact JSON with the members of every object in the byte order of their
// names (a member given twice keeps its last value), or "{}" when `raw` is not one JSON value
// or nests deeper than 100 levels. The text a pull stores is in that form already: it is
// checked and copied by simdjson without building a tree; any other text takes the tree's way.
void append_normalised_raw(std::string& out, std::string_view raw);

// The tree's way alone (nlohmann, with a sorted map): what append_normalised_raw must equal.
void append_normalised_raw_by_tree(std::string& out, std::string_view raw);

}  // namespace vt::taxii
