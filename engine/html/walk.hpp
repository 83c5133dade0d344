#pragma once

// Tree walking shared by the html module's sources (not part of its interface).

#include <gumbo.h>

#include <vector>

namespace vt::html::detail {

inline bool is_text(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
         n->type == GUMBO_NODE_CDATA;
}

inline const GumboVector* children_of(const GumboNode* n) {
  if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
    return &n->v.element.children;
  }
  if (n->type == GUMBO_NODE_DOCUMENT) {
    return &n->v.document.children;
  }
  return nullptr;
}

// Visits every node below `top` (top excluded) in document order, without recursion so that
// deep trees cannot exhaust the stack. `visit(node)` returns false to stop the walk.
template <typename F>
void walk_descendants(const GumboNode* top, F&& visit) {
  struct Frame {
    const GumboVector* kids;
    unsigned next;
  };
  const GumboVector* first = children_of(top);
  if (first == nullptr) {
    return;
  }
  std::vector<Frame> stack;
  stack.push_back({first, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* n = static_cast<const GumboNode*>(f.kids->data[f.next++]);
    if (!visit(n)) {
      return;
    }
    if (const GumboVector* kids = children_of(n); kids != nullptr && kids->length > 0) {
      stack.push_back({kids, 0});
    }
  }
}

}  // namespace vt::html::detail
