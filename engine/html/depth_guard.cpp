#include "engine/html/depth_guard.hpp"

#include "engine/html/document.hpp"
#include "engine/html/open_elements.hpp"
#include "engine/html/tag_keys.hpp"
#include "engine/html/tag_scan.hpp"

#include <cstdint>
#include <unordered_map>

namespace vt::html::detail {
namespace {

constexpr uint64_t k_void[] = {
    key("area"),  key("base"),     key("br"),      key("col"),   key("embed"), key("hr"),      key("img"),
    key("input"), key("keygen"),   key("link"),    key("meta"),  key("param"), key("source"),  key("track"),
    key("wbr"),   key("basefont"), key("bgsound"), key("frame"), key("image"), key("menuitem")};
constexpr uint64_t k_raw_text[] = {key("script"), key("style"),   key("textarea"), key("title"),   key("xmp"),
                                   key("iframe"), key("noembed"), key("noframes"), key("noscript")};
constexpr uint64_t k_closes_p[] = {
    key("address"), key("article"), key("aside"), key("blockquote"), key("center"),   key("details"),
    key("dialog"),  key("dir"),     key("div"),   key("dl"),         key("fieldset"), key("figcaption"),
    key("figure"),  key("footer"),  key("form"),  key("h1"),         key("h2"),       key("h3"),
    key("h4"),      key("h5"),      key("h6"),    key("header"),     key("hgroup"),   key("hr"),
    key("li"),      key("dd"),      key("dt"),    key("main"),       key("menu"),     key("nav"),
    key("ol"),      key("p"),       key("pre"),   key("section"),    key("summary"),  key("table"),
    key("ul"),      key("listing")};
constexpr uint64_t k_headings[] = {key("h1"), key("h2"), key("h3"), key("h4"), key("h5"), key("h6")};
constexpr uint64_t k_cells[] = {key("td"), key("th")};
constexpr uint64_t k_li = key("li");
constexpr uint64_t k_a = key("a");
constexpr uint64_t k_option = key("option");
constexpr uint64_t k_tr = key("tr");
constexpr uint64_t k_table = key("table");
constexpr uint64_t k_plaintext = key("plaintext");
constexpr uint64_t k_svg = key("svg");
constexpr uint64_t k_math = key("math");
constexpr uint64_t k_desc[] = {key("dd"), key("dt")};
constexpr uint64_t k_li_set[] = {key("li")};
constexpr uint64_t k_p_set[] = {key("p")};
constexpr uint64_t k_a_set[] = {key("a")};
constexpr uint64_t k_tr_set[] = {key("tr")};

// Elements that end the search for an open element to close, after the tree builder's scopes.
// Button scope, for a paragraph (the integration points of SVG and MathML bound every scope
// but the table scope):
constexpr uint64_t k_button_scope[] = {key("foreignobject"),
                                       key("desc"),
                                       key("title"),
                                       key("mi"),
                                       key("mo"),
                                       key("mn"),
                                       key("ms"),
                                       key("mtext"),
                                       key("annotation-xml"),
                                       key("html"),
                                       key("table"),
                                       key("td"),
                                       key("th"),
                                       key("caption"),
                                       key("template"),
                                       key("button"),
                                       key("object"),
                                       key("marquee"),
                                       key("applet")};
// Table scope, for a cell or row:
constexpr uint64_t k_table_scope[] = {key("html"), key("table"), key("template")};
// The special elements other than address, div and p (and the items themselves), for a list
// item or a term or definition:
constexpr uint64_t k_item_scope[] = {key("foreignobject"),
                                     key("desc"),
                                     key("title"),
                                     key("mi"),
                                     key("mo"),
                                     key("mn"),
                                     key("ms"),
                                     key("mtext"),
                                     key("annotation-xml"),
                                     key("applet"),
                                     key("article"),
                                     key("aside"),
                                     key("blockquote"),
                                     key("body"),
                                     key("button"),
                                     key("caption"),
                                     key("center"),
                                     key("colgroup"),
                                     key("details"),
                                     key("dir"),
                                     key("dl"),
                                     key("fieldset"),
                                     key("figcaption"),
                                     key("figure"),
                                     key("footer"),
                                     key("form"),
                                     key("frameset"),
                                     key("h1"),
                                     key("h2"),
                                     key("h3"),
                                     key("h4"),
                                     key("h5"),
                                     key("h6"),
                                     key("head"),
                                     key("header"),
                                     key("hgroup"),
                                     key("html"),
                                     key("listing"),
                                     key("main"),
                                     key("marquee"),
                                     key("menu"),
                                     key("nav"),
                                     key("object"),
                                     key("ol"),
                                     key("pre"),
                                     key("search"),
                                     key("section"),
                                     key("select"),
                                     key("summary"),
                                     key("table"),
                                     key("tbody"),
                                     key("td"),
                                     key("template"),
                                     key("tfoot"),
                                     key("th"),
                                     key("thead"),
                                     key("tr"),
                                     key("ul")};
// For a link: the markers of the formatting list and every special element. With a block
// opened inside the link the tree builder moves that block under a copy of the link, and the
// tree does grow, so only a link with inline content below it counts as closed.
constexpr uint64_t k_link_scope[] = {key("foreignobject"),
                                     key("desc"),
                                     key("title"),
                                     key("mi"),
                                     key("mo"),
                                     key("mn"),
                                     key("ms"),
                                     key("mtext"),
                                     key("annotation-xml"),
                                     key("address"),
                                     key("applet"),
                                     key("article"),
                                     key("aside"),
                                     key("blockquote"),
                                     key("body"),
                                     key("button"),
                                     key("caption"),
                                     key("center"),
                                     key("colgroup"),
                                     key("dd"),
                                     key("details"),
                                     key("dir"),
                                     key("div"),
                                     key("dl"),
                                     key("dt"),
                                     key("fieldset"),
                                     key("figcaption"),
                                     key("figure"),
                                     key("footer"),
                                     key("form"),
                                     key("frameset"),
                                     key("h1"),
                                     key("h2"),
                                     key("h3"),
                                     key("h4"),
                                     key("h5"),
                                     key("h6"),
                                     key("head"),
                                     key("header"),
                                     key("hgroup"),
                                     key("html"),
                                     key("li"),
                                     key("listing"),
                                     key("main"),
                                     key("marquee"),
                                     key("menu"),
                                     key("nav"),
                                     key("object"),
                                     key("ol"),
                                     key("p"),
                                     key("pre"),
                                     key("search"),
                                     key("section"),
                                     key("select"),
                                     key("summary"),
                                     key("table"),
                                     key("tbody"),
                                     key("td"),
                                     key("template"),
                                     key("tfoot"),
                                     key("th"),
                                     key("thead"),
                                     key("tr"),
                                     key("ul")};

// The formatting elements of the tree builder's list, and the elements that end a section of
// it (a marker): what is opened inside a cell or an applet stays inside it.
constexpr uint64_t k_formatting[] = {key("a"),      key("b"),      key("big"),  key("code"), key("em"),
                                     key("font"),   key("i"),      key("nobr"), key("s"),    key("small"),
                                     key("strike"), key("strong"), key("tt"),   key("u")};
constexpr uint64_t k_markers[] = {key("applet"), key("marquee"), key("object"), key("template")};
constexpr uint64_t k_table_markers[] = {key("td"), key("th"), key("caption")};
// Start tags before which the tree builder does not open closed formatting elements again
// (blocks, table parts, head elements); all others do, and so does text.
constexpr uint64_t k_no_reopen[] = {
    key("html"),       key("head"),     key("body"),       key("base"),    key("basefont"),  key("bgsound"),
    key("link"),       key("meta"),     key("noframes"),   key("script"),  key("style"),     key("template"),
    key("title"),      key("frameset"), key("frame"),      key("address"), key("article"),   key("aside"),
    key("blockquote"), key("center"),   key("details"),    key("dialog"),  key("dir"),       key("div"),
    key("dl"),         key("fieldset"), key("figcaption"), key("figure"),  key("footer"),    key("header"),
    key("hgroup"),     key("main"),     key("menu"),       key("nav"),     key("ol"),        key("p"),
    key("search"),     key("section"),  key("summary"),    key("ul"),      key("h1"),        key("h2"),
    key("h3"),         key("h4"),       key("h5"),         key("h6"),      key("pre"),       key("listing"),
    key("form"),       key("li"),       key("dd"),         key("dt"),      key("plaintext"), key("table"),
    key("hr"),         key("textarea"), key("iframe"),     key("noembed"), key("noscript"),  key("param"),
    key("source"),     key("track"),    key("caption"),    key("col"),     key("colgroup"),  key("tbody"),
    key("td"),         key("tfoot"),    key("th"),         key("thead"),   key("tr"),        key("rb"),
    key("rtc"),        key("rp"),       key("rt"),         key("menuitem")};
// Where white space is inserted as it is, without opening formatting elements again.
constexpr uint64_t k_table_context[] = {key("table"), key("tbody"), key("thead"), key("tfoot"), key("tr")};
constexpr uint64_t k_xmp = key("xmp");
constexpr uint64_t k_font = key("font");
// The HTML elements that end SVG or MathML content (font only with color, face or size).
constexpr uint64_t k_breakout[] = {
    key("b"),      key("big"),    key("blockquote"), key("body"),    key("br"),    key("center"), key("code"),
    key("dd"),     key("div"),    key("dl"),         key("dt"),      key("em"),    key("embed"),  key("h1"),
    key("h2"),     key("h3"),     key("h4"),         key("h5"),      key("h6"),    key("head"),   key("hr"),
    key("i"),      key("img"),    key("li"),         key("listing"), key("menu"),  key("meta"),   key("nobr"),
    key("ol"),     key("p"),      key("pre"),        key("ruby"),    key("s"),     key("small"),  key("span"),
    key("strong"), key("strike"), key("sub"),        key("sup"),     key("table"), key("tt"),     key("u"),
    key("ul"),     key("var")};

// Whether a font tag's attribute text names color, face or size (ASCII case ignored).
bool font_breaks_out(std::string_view attributes) {
  std::string lowered;
  for (char c : attributes) {
    lowered += lower(c);
  }
  for (std::string_view a : {"color", "face", "size"}) {
    if (lowered.find(a) != std::string::npos) {
      return true;
    }
  }
  return false;
}
constexpr uint64_t k_select = key("select");

bool all_space(std::string_view s) {
  for (char c : s) {
    if (!is_space(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

GuardLimits guard_limits(size_t page_size) {
  return {.max_depth = k_max_depth,
          .max_attributes = k_max_attributes,
          .max_formatting = k_max_formatting,
          .max_reopened = page_size / k_reopen_bytes_per_element + k_reopen_floor};
}

std::optional<std::string> guard_markup(std::string_view s, const GuardLimits& limits) {
  OpenElements stack(limits.max_formatting);
  std::unordered_map<uint64_t, size_t> dropped;
  std::string out;
  size_t copied = 0;
  bool changed = false;
  auto drop = [&](size_t from, size_t to) {
    out.append(s.substr(copied, from - copied));
    copied = to;
    changed = true;
  };
  auto insert = [&](size_t at, std::string_view text) {
    out.append(s.substr(copied, at - copied));
    out.append(text);
    copied = at;
    changed = true;
  };

  // Before text or an inline element the tree builder opens again every formatting element
  // that an enclosing element's end closed, so a few dozen of them left open make every later
  // paragraph cost that many elements. Past the budget they are ended instead: an end tag for
  // a closed one only takes it off the list.
  size_t reopened = 0;
  auto reopen_at = [&](size_t at) {
    if (stack.in_foreign() || stack.has(k_select)) {
      return;
    }
    size_t closed = stack.closed_formatting();
    if (closed == 0) {
      return;
    }
    if (reopened + closed <= limits.max_reopened) {
      reopened += closed;
      stack.reopen_formatting();
      return;
    }
    std::string ends;
    stack.forget_closed_formatting(
        [&](std::string_view name) { ends.append("</").append(name).append(">"); });
    insert(at, ends);
  };
  auto text_before = [&](size_t from, size_t to) {
    if (to > from && !(stack.top_in(k_table_context) && all_space(s.substr(from, to - from)))) {
      reopen_at(from);
    }
  };

  size_t i = 0;
  size_t text_from = 0;  // where the text since the last tag or comment starts
  const size_t n = s.size();
  while (i < n) {
    size_t lt = s.find('<', i);
    if (lt == k_npos || lt + 1 >= n) {
      break;
    }
    size_t j = lt + 1;
    char c = s[j];
    if (c == '!' || c == '?') {
      size_t e = (s.compare(j, 3, "!--") == 0) ? s.find("-->", j + 1) : s.find('>', j);
      if (e == k_npos) {
        break;  // the rest is a comment
      }
      text_before(text_from, lt);
      i = text_from = e + 1;
      continue;
    }
    bool end_tag = false;
    if (c == '/') {
      if (j + 1 >= n || !is_alpha(s[j + 1])) {
        i = j;
        continue;
      }
      end_tag = true;
      ++j;
    } else if (!is_alpha(c)) {
      i = j;
      continue;
    }
    text_before(text_from, lt);
    size_t k = j;
    while (k < n && !is_space(s[k]) && s[k] != '/' && s[k] != '>') {
      ++k;
    }
    std::string_view name = s.substr(j, k - j);
    const TagScan t = scan_tag(s, k, limits.max_attributes);
    auto keep_tag = [&] {
      if (t.cut != k_npos) {
        drop(t.cut, t.cut_end);
      }
    };
    if (t.end == k_npos) {
      keep_tag();
      break;  // a tag cut off by the end of the text is dropped by the parser
    }
    uint64_t tag = key(name);
    i = text_from = t.end + 1;

    if (end_tag) {
      auto d = dropped.find(tag);
      if (d != dropped.end() && d->second > 0) {
        --d->second;
        drop(lt, t.end + 1);
        continue;
      }
      keep_tag();
      if (in(tag, k_formatting) && stack.end_formatting(tag)) {
        continue;
      }
      if (stack.has(tag)) {
        stack.pop_to(tag);
      }
      continue;
    }

    // The start tag's fate is settled after the tree builder's steps before it, which may
    // insert end tags in front of it.
    enum class Fate { keep, remove, keep_and_stop };
    auto start_tag = [&]() -> Fate {
      // In SVG or MathML every element nests (no implied closes, no raw text), except that an
      // HTML element such as b, div or p ends the foreign content first.
      if (stack.in_foreign() &&
          (in(tag, k_breakout) || (tag == k_font && font_breaks_out(s.substr(k, t.end - k))))) {
        stack.leave_foreign();
      }
      if (stack.in_foreign()) {
        if (t.self_closing) {
          return Fate::keep;
        }
        if (stack.size() >= limits.max_depth) {
          return Fate::remove;
        }
        stack.push(tag);
        return Fate::keep;
      }
      if (tag == k_plaintext) {
        return Fate::keep_and_stop;
      }
      if (in(tag, k_raw_text)) {
        if (tag == k_xmp) {
          reopen_at(lt);
        }
        size_t close = find_end_tag(s, i, name);
        if (close == k_npos) {
          return Fate::keep_and_stop;
        }
        i = text_from = close;
        return Fate::keep;
      }

      // Implied closes the tree builder makes on this start tag: an open list item, term,
      // cell, row or link is closed with everything opened inside it, a paragraph too.
      if (tag == k_li) {
        stack.close_in_scope(k_li_set, k_item_scope);
      } else if (in(tag, k_desc)) {
        stack.close_in_scope(k_desc, k_item_scope);
      } else if (tag == k_a) {
        stack.close_in_scope(k_a_set, k_link_scope);
        stack.forget_formatting(k_a);
      } else if (in(tag, k_cells) || tag == k_tr) {
        if (!stack.has(k_table)) {
          return Fate::keep;  // outside a table the tree builder ignores the tag
        }
        stack.close_in_scope(k_cells, k_table_scope);
        if (tag == k_tr) {
          stack.close_in_scope(k_tr_set, k_table_scope);
        }
      }
      if (in(tag, k_closes_p)) {
        stack.close_in_scope(k_p_set, k_button_scope);
      }
      if (in(tag, k_headings) && stack.top_in(k_headings)) {
        stack.pop();
      } else if (tag == k_option && stack.top_is(k_option)) {
        stack.pop();
      }
      if (!in(tag, k_no_reopen)) {
        reopen_at(lt);
      }

      if (in(tag, k_void) || (t.self_closing && (tag == k_svg || tag == k_math))) {
        return Fate::keep;
      }
      if (stack.size() >= limits.max_depth) {
        return Fate::remove;
      }
      if (stack.has(k_select)) {
        stack.push(tag);
      } else if (in(tag, k_formatting)) {
        if (!stack.push_formatting(tag, t.attributes, name)) {
          return Fate::remove;
        }
      } else if (in(tag, k_markers) || (in(tag, k_table_markers) && stack.has(k_table))) {
        stack.push_marker_element(tag);
      } else {
        stack.push(tag);
      }
      return Fate::keep;
    };
    Fate fate = start_tag();
    if (fate == Fate::remove) {
      ++dropped[tag];
      drop(lt, t.end + 1);
      continue;
    }
    keep_tag();
    if (fate == Fate::keep_and_stop) {
      break;
    }
  }

  if (!changed) {
    return std::nullopt;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace vt::html::detail
