#pragma once

// The element sets the markup guard follows the tree builder by (not part of the module's
// interface).

#include "engine/html/tag_keys.hpp"

#include <cstdint>
#include <string_view>

namespace vt::html::detail {

// What a start tag is, as bit flags; kinds_of(key) gives them for a tag name's key.
enum TagKind : uint32_t {
  k_void_tag = 1u << 0,           // never has content
  k_raw_text_tag = 1u << 1,       // its content is text up to its end tag
  k_closes_p_tag = 1u << 2,       // closes an open paragraph
  k_heading_tag = 1u << 3,        // h1 to h6
  k_formatting_tag = 1u << 4,     // on the list of active formatting elements
  k_marker_tag = 1u << 5,         // ends a section of that list (applet, object, ...)
  k_cell_marker_tag = 1u << 6,    // the same inside a table (td, th, caption)
  k_no_reopen_tag = 1u << 7,      // inserted without opening closed formatting elements again
  k_breakout_tag = 1u << 8,       // ends SVG or MathML content
  k_table_context_tag = 1u << 9,  // white space in it is inserted as it is
};
uint32_t kinds_of(uint64_t tag);

inline constexpr uint64_t k_li = key("li");
inline constexpr uint64_t k_a = key("a");
inline constexpr uint64_t k_option = key("option");
inline constexpr uint64_t k_tr = key("tr");
inline constexpr uint64_t k_table = key("table");
inline constexpr uint64_t k_plaintext = key("plaintext");
inline constexpr uint64_t k_svg = key("svg");
inline constexpr uint64_t k_math = key("math");
inline constexpr uint64_t k_select = key("select");
inline constexpr uint64_t k_xmp = key("xmp");
inline constexpr uint64_t k_font = key("font");

inline constexpr std::string_view k_cell_names[] = {"td", "th"};
inline constexpr auto k_cells = keys(k_cell_names);
inline constexpr std::string_view k_desc_names[] = {"dd", "dt"};
inline constexpr auto k_desc = keys(k_desc_names);
inline constexpr std::string_view k_heading_names[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
inline constexpr auto k_headings = keys(k_heading_names);
inline constexpr std::array<uint64_t, 1> k_li_set = {k_li};
inline constexpr std::array<uint64_t, 1> k_p_set = {key("p")};
inline constexpr std::array<uint64_t, 1> k_a_set = {k_a};
inline constexpr std::array<uint64_t, 1> k_tr_set = {k_tr};

// Elements that end the search for an open element to close, after the tree builder's scopes;
// the integration points of SVG and MathML bound every scope but the table scope.
// Button scope, for a paragraph:
inline constexpr std::string_view k_button_scope_names[] = {
    "html", "table", "td", "th", "caption", "template", "button", "object",         "marquee",      "applet",
    "desc", "title", "mi", "mo", "mn",      "ms",       "mtext",  "annotation-xml", "foreignobject"};
inline constexpr auto k_button_scope = keys(k_button_scope_names);
// Table scope, for a cell or row:
inline constexpr std::string_view k_table_scope_names[] = {"html", "table", "template"};
inline constexpr auto k_table_scope = keys(k_table_scope_names);
// The special elements other than address, div and p (and the items themselves), for a list
// item or a term or definition:
inline constexpr std::string_view k_item_scope_names[] = {"applet",       "article",    "aside",
                                                          "blockquote",   "body",       "button",
                                                          "caption",      "center",     "colgroup",
                                                          "details",      "dir",        "dl",
                                                          "fieldset",     "figcaption", "figure",
                                                          "footer",       "form",       "frameset",
                                                          "h1",           "h2",         "h3",
                                                          "h4",           "h5",         "h6",
                                                          "head",         "header",     "hgroup",
                                                          "html",         "listing",    "main",
                                                          "marquee",      "menu",       "nav",
                                                          "object",       "ol",         "pre",
                                                          "search",       "section",    "select",
                                                          "summary",      "table",      "tbody",
                                                          "td",           "template",   "tfoot",
                                                          "th",           "thead",      "tr",
                                                          "ul",           "desc",       "title",
                                                          "mi",           "mo",         "mn",
                                                          "ms",           "mtext",      "annotation-xml",
                                                          "foreignobject"};
inline constexpr auto k_item_scope = keys(k_item_scope_names);
// For a link: the markers of the formatting list and every special element. With a block
// opened inside the link the tree builder moves that block under a copy of the link, and the
// tree does grow, so only a link with inline content below it counts as closed.
inline constexpr std::string_view k_link_scope_names[] = {
    "address",      "applet",  "article",  "aside",      "blockquote", "body",    "button",
    "caption",      "center",  "colgroup", "dd",         "details",    "dir",     "div",
    "dl",           "dt",      "fieldset", "figcaption", "figure",     "footer",  "form",
    "frameset",     "h1",      "h2",       "h3",         "h4",         "h5",      "h6",
    "head",         "header",  "hgroup",   "html",       "li",         "listing", "main",
    "marquee",      "menu",    "nav",      "object",     "ol",         "p",       "pre",
    "search",       "section", "select",   "summary",    "table",      "tbody",   "td",
    "template",     "tfoot",   "th",       "thead",      "tr",         "ul",      "desc",
    "title",        "mi",      "mo",       "mn",         "ms",         "mtext",   "annotation-xml",
    "foreignobject"};
inline constexpr auto k_link_scope = keys(k_link_scope_names);

}  // namespace vt::html::detail
