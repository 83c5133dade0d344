#include "engine/html/depth_guard.hpp"

#include "engine/html/document.hpp"
#include "engine/html/open_elements.hpp"
#include "engine/html/tag_keys.hpp"
#include "engine/html/tag_scan.hpp"
#include "engine/html/tag_sets.hpp"

#include <cstdint>
#include <unordered_map>

namespace vt::html::detail {
namespace {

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
    if (to > from && !(stack.top_is_kind(k_table_context_tag) && all_space(s.substr(from, to - from)))) {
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
    uint64_t tag = key(name);
    const uint32_t kinds = kinds_of(tag);
    // Identical formatting elements (same attributes) count together.
    const TagScan t = scan_tag(s, k, limits.max_attributes, !end_tag && (kinds & k_formatting_tag) != 0);
    auto keep_tag = [&] {
      if (t.cut != k_npos) {
        drop(t.cut, t.cut_end);
      }
    };
    if (t.end == k_npos) {
      keep_tag();
      break;  // a tag cut off by the end of the text is dropped by the parser
    }
    i = text_from = t.end + 1;

    if (end_tag) {
      auto d = dropped.find(tag);
      if (d != dropped.end() && d->second > 0) {
        --d->second;
        drop(lt, t.end + 1);
        continue;
      }
      keep_tag();
      if ((kinds & k_formatting_tag) != 0 && stack.end_formatting(tag)) {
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
          ((kinds & k_breakout_tag) != 0 || (tag == k_font && font_breaks_out(s.substr(k, t.end - k))))) {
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
      if ((kinds & k_raw_text_tag) != 0) {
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
      if ((kinds & k_closes_p_tag) != 0) {
        stack.close_in_scope(k_p_set, k_button_scope);
      }
      if ((kinds & k_heading_tag) != 0 && stack.top_in(k_headings)) {
        stack.pop();
      } else if (tag == k_option && stack.top_is(k_option)) {
        stack.pop();
      }
      if ((kinds & k_no_reopen_tag) == 0) {
        reopen_at(lt);
      }

      if ((kinds & k_void_tag) != 0 || (t.self_closing && (tag == k_svg || tag == k_math))) {
        return Fate::keep;
      }
      if (stack.size() >= limits.max_depth) {
        return Fate::remove;
      }
      if (stack.has(k_select)) {
        stack.push(tag);
      } else if ((kinds & k_formatting_tag) != 0) {
        if (!stack.push_formatting(tag, t.attributes, name)) {
          return Fate::remove;
        }
      } else if ((kinds & k_marker_tag) != 0 || ((kinds & k_cell_marker_tag) != 0 && stack.has(k_table))) {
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
