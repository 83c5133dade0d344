#pragma once

// The tree builder's stack of open elements and its list of active formatting elements, as far
// as the markup guard follows them (not part of the module's interface).

#include "engine/html/tag_keys.hpp"
#include "engine/html/tag_sets.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt::html::detail {

class OpenElements {
 public:
  // At most `max_formatting` formatting elements stay active after the last marker.
  explicit OpenElements(size_t max_formatting) : m_max_formatting(max_formatting) {}

  size_t size() const { return m_stack.size(); }
  bool top_is(uint64_t k) const { return !m_stack.empty() && m_stack.back().key == k; }
  template <typename Set>
  bool top_in(const Set& set) const {
    return !m_stack.empty() && in(m_stack.back().key, set);
  }
  bool top_is_kind(uint32_t kind) const {
    return !m_stack.empty() && (kinds_of(m_stack.back().key) & kind) != 0;
  }
  bool has(uint64_t k) const {
    auto it = m_open.find(k);
    return it != m_open.end() && it->second > 0;
  }

  void push(uint64_t k) { push_slot(k); }

  // True inside SVG or MathML content, outside its HTML integration points (foreignObject,
  // desc, title, mi, ...).
  bool in_foreign() const;
  // Pops the elements of the innermost SVG or MathML content, as an HTML element there does.
  void leave_foreign();
  // A cell, caption, applet, marquee, object or template: the formatting elements opened in it
  // end with it.
  void push_marker_element(uint64_t k);
  // A formatting element (b, font, a, ...): false when the list already holds the most allowed,
  // and then nothing changed. Of three identical ones (same name and attributes) already there,
  // the earliest leaves the list, as the tree builder does.
  bool push_formatting(uint64_t k, uint64_t attributes, std::string_view name);
  // Takes the last formatting element named k after the last marker off the list, and off the
  // stack with everything above it when still open. False when there is none.
  bool end_formatting(uint64_t k);
  // Takes the last formatting element named k after the last marker off the list only.
  void forget_formatting(uint64_t k);

  // How many formatting elements the tree builder would open again now (those at the end of
  // the list that were closed by an enclosing element's end).
  size_t closed_formatting() const;
  // Opens them again, as the tree builder does before inserting text or an inline element.
  void reopen_formatting();
  // Drops them from the list instead, calling f(name) for each: an end tag for each of them
  // makes the tree builder drop its entry.
  template <typename F>
  void forget_closed_formatting(F&& f) {
    size_t first = m_list.size() - closed_formatting();
    for (size_t i = first; i < m_list.size(); ++i) {
      f(m_list[i].name);
    }
    m_list.resize(first);
  }

  void pop();
  // Pops up to and including the innermost k; the caller checked has(k).
  void pop_to(uint64_t k) {
    while (!m_stack.empty()) {
      uint64_t top = m_stack.back().key;
      pop();
      if (top == k) {
        return;
      }
    }
  }
  // Pops the innermost open element of `targets` and everything above it, when one is open
  // and no element of `stops` lies above it. The stack never grows far past the depth limit,
  // so the search is bounded.
  template <typename Targets, typename Stops>
  void close_in_scope(const Targets& targets, const Stops& stops) {
    bool any = false;
    for (uint64_t t : targets) {
      any = any || has(t);
    }
    if (!any) {
      return;
    }
    for (size_t i = m_stack.size(); i-- > 0;) {
      if (in(m_stack[i].key, targets)) {
        while (m_stack.size() > i) {
          pop();
        }
        return;
      }
      if (in(m_stack[i].key, stops)) {
        return;
      }
    }
  }

 private:
  struct Slot {
    uint64_t key;
    uint64_t id;
  };
  // A formatting element of the list, or a marker; it is open while its slot holds its id.
  struct Entry {
    uint64_t key = 0;
    uint64_t attributes = 0;
    std::string_view name;
    size_t depth = 0;
    uint64_t id = 0;
    bool marker = false;
  };

  uint64_t push_slot(uint64_t k);
  bool is_open(const Entry& e) const { return e.depth < m_stack.size() && m_stack[e.depth].id == e.id; }
  size_t segment_start() const { return m_markers.empty() ? 0 : m_markers.back() + 1; }

  // An svg or math element, or an integration point, on the stack.
  struct Frame {
    size_t depth;
    uint64_t key;
  };

  size_t m_max_formatting;
  std::vector<Frame> m_frames;
  uint64_t m_next_id = 1;
  std::vector<Slot> m_stack;
  std::unordered_map<uint64_t, size_t> m_open;  // open elements per key
  std::vector<Entry> m_list;
  std::vector<size_t> m_markers;  // positions of the markers in m_list
};

}  // namespace vt::html::detail
