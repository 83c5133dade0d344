/*
 * Keeps the stack of open elements and the list of active formatting elements in step. Pushes go
 * through push_slot() and removals from the stack through pop(), which also maintain the counts
 * per key, the frames and the markers. A list entry remembers the depth and id of its slot, which
 * tells whether its element is still open.
 */
#include "engine/html/open_elements.hpp"

namespace vt::html::detail {
namespace {

constexpr uint64_t k_foreign_roots[] = {key("svg"), key("math")};
constexpr uint64_t k_frames[] = {
    key("svg"), key("math"), key("foreignobject"), key("desc"),          key("title"), key("mi"), key("mo"),
    key("mn"),  key("ms"),   key("mtext"),         key("annotation-xml")};

}  // namespace

bool OpenElements::in_foreign() const {
  // Only the innermost frame counts: inside svg this is true, inside a foreignobject in that svg
  // false, and inside a math in there true again.
  return !m_frames.empty() && in(m_frames.back().key, k_foreign_roots);
}

void OpenElements::leave_foreign() {
  // Repeats because an svg directly inside another leaves the outer one as the innermost frame. An
  // integration point ends the loop.
  while (in_foreign()) {
    size_t root = m_frames.back().depth;
    while (m_stack.size() > root) {
      pop();
    }
  }
}

uint64_t OpenElements::push_slot(uint64_t k) {
  if (in(k, k_frames)) {
    // The size before the push is the index of the new slot; pop() relies on this to drop the
    // frame.
    m_frames.push_back({m_stack.size(), k});
  }
  // Ids are not reused, so an entry cannot mistake a later element at the same depth for its own.
  uint64_t id = m_next_id++;
  m_stack.push_back({k, id});
  ++m_open[k];
  return id;
}

void OpenElements::push_marker_element(uint64_t k) {
  size_t depth = m_stack.size();
  uint64_t id = push_slot(k);
  m_markers.push_back(m_list.size());
  m_list.push_back({.key = k, .attributes = 0, .name = {}, .depth = depth, .id = id, .marker = true});
}

bool OpenElements::push_formatting(uint64_t k, uint64_t attributes, std::string_view name) {
  const size_t from = segment_start();
  size_t same = 0;
  size_t earliest = m_list.size();
  for (size_t i = from; i < m_list.size(); ++i) {
    if (m_list[i].key == k && m_list[i].attributes == attributes) {
      earliest = same == 0 ? i : earliest;
      ++same;
    }
  }
  const bool evict = same >= 3;
  // Tested before anything changes, counting the entry about to leave: with a limit of 64 and 64
  // entries, a fourth identical element still fits.
  if (m_list.size() - from - (evict ? 1 : 0) >= m_max_formatting) {
    return false;
  }
  if (evict) {
    m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(earliest));
  }
  size_t depth = m_stack.size();
  uint64_t id = push_slot(k);
  m_list.push_back({k, attributes, name, depth, id, false});
  return true;
}

bool OpenElements::end_formatting(uint64_t k) {
  const size_t from = segment_start();
  for (size_t i = m_list.size(); i-- > from;) {
    if (m_list[i].key != k) {
      continue;
    }
    // Copied because the erase shifts the next entry into this place.
    Entry e = m_list[i];
    m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(i));
    if (is_open(e)) {
      while (m_stack.size() > e.depth) {
        pop();
      }
    }
    return true;
  }
  return false;
}

void OpenElements::forget_formatting(uint64_t k) {
  for (size_t i = m_list.size(); i-- > segment_start();) {
    if (m_list[i].key == k) {
      m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

size_t OpenElements::closed_formatting() const {
  size_t first = m_list.size();
  // Stops at the first marker or open entry from the end; closed entries before that are not
  // counted.
  while (first > 0 && !m_list[first - 1].marker && !is_open(m_list[first - 1])) {
    --first;
  }
  return m_list.size() - first;
}

void OpenElements::reopen_formatting() {
  // The count is taken once, before the pushes make these entries open again. Going forward
  // restores the original nesting.
  for (size_t i = m_list.size() - closed_formatting(); i < m_list.size(); ++i) {
    m_list[i].depth = m_stack.size();
    m_list[i].id = push_slot(m_list[i].key);
  }
}

void OpenElements::pop() {
  const Slot top = m_stack.back();
  if (!m_markers.empty() && m_list[m_markers.back()].id == top.id) {
    // Removes the marker and every entry after it, so formatting opened in a cell ends with the
    // cell.
    m_list.resize(m_markers.back());
    m_markers.pop_back();
  }
  --m_open[top.key];
  m_stack.pop_back();
  if (!m_frames.empty() && m_frames.back().depth == m_stack.size()) {
    m_frames.pop_back();
  }
}

}  // namespace vt::html::detail
