#include "engine/html/depth_guard.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vt::html::detail {
namespace {

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Tag names are compared by a hash of their ASCII-lower-cased form.
constexpr uint64_t key(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(lower(c));
    h *= 1099511628211ull;
  }
  return h;
}

template <size_t N>
constexpr bool in(uint64_t k, const uint64_t (&set)[N]) {
  for (uint64_t v : set) {
    if (v == k) {
      return true;
    }
  }
  return false;
}

constexpr uint64_t k_void[] = {key("area"),   key("base"),   key("br"),       key("col"),
                               key("embed"),  key("hr"),     key("img"),      key("input"),
                               key("keygen"), key("link"),   key("meta"),     key("param"),
                               key("source"), key("track"),  key("wbr"),      key("basefont"),
                               key("bgsound"), key("frame"), key("image"),    key("menuitem")};
constexpr uint64_t k_raw_text[] = {key("script"), key("style"),   key("textarea"),
                                   key("title"),  key("xmp"),     key("iframe"),
                                   key("noembed"), key("noframes"), key("noscript")};
constexpr uint64_t k_closes_p[] = {
    key("address"), key("article"), key("aside"),  key("blockquote"), key("center"),
    key("details"), key("dialog"),  key("dir"),    key("div"),        key("dl"),
    key("fieldset"), key("figcaption"), key("figure"), key("footer"), key("form"),
    key("h1"),      key("h2"),      key("h3"),     key("h4"),         key("h5"),
    key("h6"),      key("header"),  key("hgroup"), key("hr"),         key("li"),
    key("dd"),      key("dt"),      key("main"),   key("menu"),       key("nav"),
    key("ol"),      key("p"),       key("pre"),    key("section"),    key("summary"),
    key("table"),   key("ul"),      key("listing")};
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
// Button scope, for a paragraph:
constexpr uint64_t k_button_scope[] = {key("html"),   key("table"),   key("td"),      key("th"),
                                       key("caption"), key("template"), key("button"), key("object"),
                                       key("marquee"), key("applet")};
// Table scope, for a cell or row:
constexpr uint64_t k_table_scope[] = {key("html"), key("table"), key("template")};
// The special elements other than address, div and p (and the items themselves), for a list
// item or a term or definition:
constexpr uint64_t k_item_scope[] = {
    key("applet"),   key("article"), key("aside"),   key("blockquote"), key("body"),    key("button"),
    key("caption"),  key("center"),  key("colgroup"), key("details"),   key("dir"),     key("dl"),
    key("fieldset"), key("figcaption"), key("figure"), key("footer"),   key("form"),    key("frameset"),
    key("h1"),       key("h2"),      key("h3"),      key("h4"),         key("h5"),      key("h6"),
    key("head"),     key("header"),  key("hgroup"),  key("html"),       key("listing"), key("main"),
    key("marquee"),  key("menu"),    key("nav"),     key("object"),     key("ol"),      key("pre"),
    key("search"),   key("section"), key("select"),  key("summary"),    key("table"),   key("tbody"),
    key("td"),       key("template"), key("tfoot"),  key("th"),         key("thead"),   key("tr"),
    key("ul")};
// For a link: the markers of the formatting list and every special element. With a block
// opened inside the link the tree builder moves that block under a copy of the link, and the
// tree does grow, so only a link with inline content below it counts as closed.
constexpr uint64_t k_link_scope[] = {
    key("address"),  key("applet"),  key("article"), key("aside"),   key("blockquote"), key("body"),
    key("button"),   key("caption"), key("center"),  key("colgroup"), key("dd"),        key("details"),
    key("dir"),      key("div"),     key("dl"),      key("dt"),      key("fieldset"),   key("figcaption"),
    key("figure"),   key("footer"),  key("form"),    key("frameset"), key("h1"),        key("h2"),
    key("h3"),       key("h4"),      key("h5"),      key("h6"),      key("head"),       key("header"),
    key("hgroup"),   key("html"),    key("li"),      key("listing"), key("main"),       key("marquee"),
    key("menu"),     key("nav"),     key("object"),  key("ol"),      key("p"),          key("pre"),
    key("search"),   key("section"), key("select"),  key("summary"), key("table"),      key("tbody"),
    key("td"),       key("template"), key("tfoot"),  key("th"),      key("thead"),      key("tr"),
    key("ul")};

// Position of the first "</name" at or after `from` (ASCII case ignored), or npos.
size_t find_end_tag(std::string_view s, size_t from, std::string_view name) {
  while (true) {
    size_t lt = s.find("</", from);
    if (lt == std::string_view::npos || lt + 2 + name.size() > s.size()) {
      return std::string_view::npos;
    }
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      if (lower(s[lt + 2 + i]) != lower(name[i])) {
        same = false;
        break;
      }
    }
    if (same) {
      return lt;
    }
    from = lt + 2;
  }
}

// End of a tag whose name ends at `pos`: the position of its '>' (quoted attribute values may
// hold '>'), or npos when the text ends inside the tag.
size_t find_tag_end(std::string_view s, size_t pos) {
  char last = 0;
  while (pos < s.size()) {
    char c = s[pos];
    if (c == '>') {
      return pos;
    }
    if ((c == '"' || c == '\'') && last == '=') {
      size_t q = s.find(c, pos + 1);
      if (q == std::string_view::npos) {
        return q;
      }
      pos = q + 1;
      last = c;
      continue;
    }
    if (!is_space(c)) {
      last = c;
    }
    ++pos;
  }
  return std::string_view::npos;
}

class Stack {
 public:
  size_t size() const { return m_keys.size(); }
  bool top_is(uint64_t k) const { return !m_keys.empty() && m_keys.back() == k; }
  template <size_t N>
  bool top_in(const uint64_t (&set)[N]) const {
    return !m_keys.empty() && in(m_keys.back(), set);
  }
  void pop() {
    --m_open[m_keys.back()];
    m_keys.pop_back();
  }
  void push(uint64_t k) {
    m_keys.push_back(k);
    ++m_open[k];
  }
  bool has(uint64_t k) const {
    auto it = m_open.find(k);
    return it != m_open.end() && it->second > 0;
  }
  // Pops the innermost open element of `targets` and everything above it, when one is open
  // and no element of `stops` lies above it. The stack never grows past the depth limit, so
  // the search is bounded.
  template <size_t N, size_t M>
  void close_in_scope(const uint64_t (&targets)[N], const uint64_t (&stops)[M]) {
    bool any = false;
    for (uint64_t t : targets) {
      any = any || has(t);
    }
    if (!any) {
      return;
    }
    for (size_t i = m_keys.size(); i-- > 0;) {
      if (in(m_keys[i], targets)) {
        while (m_keys.size() > i) {
          pop();
        }
        return;
      }
      if (in(m_keys[i], stops)) {
        return;
      }
    }
  }
  // Pops up to and including the innermost k; the caller checked has(k).
  void pop_to(uint64_t k) {
    while (!m_keys.empty()) {
      uint64_t top = m_keys.back();
      pop();
      if (top == k) {
        return;
      }
    }
  }

 private:
  std::vector<uint64_t> m_keys;
  std::unordered_map<uint64_t, size_t> m_open;
};

}  // namespace

std::optional<std::string> flatten_deep_nesting(std::string_view s, size_t max_depth) {
  Stack stack;
  std::unordered_map<uint64_t, size_t> dropped;
  std::string out;
  size_t copied = 0;
  bool changed = false;
  auto drop = [&](size_t from, size_t to) {
    out.append(s.substr(copied, from - copied));
    copied = to;
    changed = true;
  };

  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= n) {
      break;
    }
    size_t j = lt + 1;
    char c = s[j];
    if (c == '!' || c == '?') {
      size_t e = (s.compare(j, 3, "!--") == 0) ? s.find("-->", j + 1) : s.find('>', j);
      if (e == std::string_view::npos) {
        break;  // the rest is a comment
      }
      i = e + 1;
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
    size_t k = j;
    while (k < n && !is_space(s[k]) && s[k] != '/' && s[k] != '>') {
      ++k;
    }
    std::string_view name = s.substr(j, k - j);
    size_t e = find_tag_end(s, k);
    if (e == std::string_view::npos) {
      break;  // a tag cut off by the end of the text is dropped by the parser
    }
    uint64_t tag = key(name);
    i = e + 1;

    if (end_tag) {
      auto d = dropped.find(tag);
      if (d != dropped.end() && d->second > 0) {
        --d->second;
        drop(lt, e + 1);
      } else if (stack.has(tag)) {
        stack.pop_to(tag);
      }
      continue;
    }

    if (tag == k_plaintext) {
      break;
    }
    if (in(tag, k_raw_text)) {
      size_t close = find_end_tag(s, i, name);
      if (close == std::string_view::npos) {
        break;
      }
      i = close;
      continue;
    }

    // Implied closes the tree builder makes on this start tag: an open list item, term, cell,
    // row or link is closed with everything opened inside it, a paragraph too.
    if (tag == k_li) {
      stack.close_in_scope(k_li_set, k_item_scope);
    } else if (in(tag, k_desc)) {
      stack.close_in_scope(k_desc, k_item_scope);
    } else if (tag == k_a) {
      stack.close_in_scope(k_a_set, k_link_scope);
    } else if (in(tag, k_cells) || tag == k_tr) {
      if (!stack.has(k_table)) {
        continue;  // outside a table the tree builder ignores the tag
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

    bool self_closing = e > k && s[e - 1] == '/';
    bool foreign = stack.has(k_svg) || stack.has(k_math);
    if (in(tag, k_void) || (self_closing && foreign)) {
      continue;
    }
    if (stack.size() >= max_depth) {
      ++dropped[tag];
      drop(lt, e + 1);
      continue;
    }
    stack.push(tag);
  }

  if (!changed) {
    return std::nullopt;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace vt::html::detail
