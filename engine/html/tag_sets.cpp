/*
 * Turns lists of tag names into one sorted table from a name's key to its combined flags, and
 * looks keys up in it. A name may stand in several lists; build() joins its entries into one, so a
 * single binary search answers every question about a tag. The table holds hashes only, so a
 * caller must pass a value made by key().
 */
#include "engine/html/tag_sets.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vt::html::detail {
namespace {

// "image" is listed because the HTML parser treats that start tag as img.
constexpr std::string_view k_void[] = {"area",  "base",     "br",      "col",   "embed", "hr",      "img",
                                       "input", "keygen",   "link",    "meta",  "param", "source",  "track",
                                       "wbr",   "basefont", "bgsound", "frame", "image", "menuitem"};
// "plaintext" is left out because no end tag closes it. Of the names here only "xmp" is missing
// from k_no_reopen, as the tree builder reopens formatting elements before it.
constexpr std::string_view k_raw_text[] = {"script", "style",   "textarea", "title",   "xmp",
                                           "iframe", "noembed", "noframes", "noscript"};
constexpr std::string_view k_closes_p[] = {
    "address",  "article",    "aside",  "blockquote", "center",  "details", "dialog", "dir",    "div",  "dl",
    "fieldset", "figcaption", "figure", "footer",     "form",    "h1",      "h2",     "h3",     "h4",   "h5",
    "h6",       "header",     "hgroup", "hr",         "li",      "dd",      "dt",     "main",   "menu", "nav",
    "ol",       "p",          "pre",    "section",    "summary", "table",   "ul",     "listing"};
// All of these but "a" and "font" are also in k_breakout; "font" breaks out only with certain
// attributes, which a lookup by name cannot tell.
constexpr std::string_view k_formatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                             "nobr", "s", "small", "strike", "strong", "tt",   "u"};
constexpr std::string_view k_markers[] = {"applet", "marquee", "object", "template"};
constexpr std::string_view k_cell_markers[] = {"td", "th", "caption"};
// Blocks, table parts and head elements; every other start tag, and text, first opens the
// formatting elements an enclosing element's end closed.
constexpr std::string_view k_no_reopen[] = {
    "html",     "head",     "body",       "base",     "basefont",  "bgsound",  "link",    "meta",
    "noframes", "script",   "style",      "template", "title",     "frameset", "frame",   "address",
    "article",  "aside",    "blockquote", "center",   "details",   "dialog",   "dir",     "div",
    "dl",       "fieldset", "figcaption", "figure",   "footer",    "header",   "hgroup",  "main",
    "menu",     "nav",      "ol",         "p",        "search",    "section",  "summary", "ul",
    "h1",       "h2",       "h3",         "h4",       "h5",        "h6",       "pre",     "listing",
    "form",     "li",       "dd",         "dt",       "plaintext", "table",    "hr",      "textarea",
    "iframe",   "noembed",  "noscript",   "param",    "source",    "track",    "caption", "col",
    "colgroup", "tbody",    "td",         "tfoot",    "th",        "thead",    "tr",      "rb",
    "rtc",      "rp",       "rt",         "menuitem"};
// The HTML elements that end SVG or MathML content (font too when it has color, face or size).
constexpr std::string_view k_breakout[] = {
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
// Cells and captions are not listed, since text inside them is handled as ordinary body content.
constexpr std::string_view k_table_context[] = {"table", "tbody", "thead", "tfoot", "tr"};

using Table = std::vector<std::pair<uint64_t, uint32_t>>;

// Appends one entry per name without looking for earlier ones; build() merges the repeats. A new
// list needs its own flag bit and a call there.
template <size_t N>
void add(Table& table, const std::string_view (&names)[N], uint32_t kind) {
  for (std::string_view name : names) {
    table.emplace_back(key(name), kind);
  }
}

Table build() {
  Table all;
  add(all, k_void, k_void_tag);
  add(all, k_raw_text, k_raw_text_tag);
  add(all, k_closes_p, k_closes_p_tag);
  add(all, k_heading_names, k_heading_tag);
  add(all, k_formatting, k_formatting_tag);
  add(all, k_markers, k_marker_tag);
  add(all, k_cell_markers, k_cell_marker_tag);
  add(all, k_no_reopen, k_no_reopen_tag);
  add(all, k_breakout, k_breakout_tag);
  add(all, k_table_context, k_table_context_tag);
  // Sorting puts entries with the same key side by side, which the merge below relies on, and
  // gives the order the binary search in kinds_of() needs.
  std::sort(all.begin(), all.end());
  Table merged;
  for (const auto& [k, kind] : all) {
    if (!merged.empty() && merged.back().first == k) {
      // For example "h1" is in the closes-p, heading, no-reopen and breakout lists, so its flags
      // become 4 + 8 + 128 + 256 = 396.
      merged.back().second |= kind;
    } else {
      merged.emplace_back(k, kind);
    }
  }
  return merged;
}

}  // namespace

uint32_t kinds_of(uint64_t tag) {
  // Built on the first call and only read afterwards; C++ makes the initialisation of a local
  // static safe between threads.
  static const Table table = build();
  // Pairs compare by key, then flags. With flags 0 the probe sorts before any stored entry of the
  // same key, so the search lands on that entry if there is one.
  auto it = std::lower_bound(table.begin(), table.end(), std::pair<uint64_t, uint32_t>(tag, 0));
  // A name in none of the lists gives 0, meaning no flag is set.
  return it != table.end() && it->first == tag ? it->second : 0;
}

}  // namespace vt::html::detail
