// The parsed tree of any markup stays as deep as the guard allows, and about as large as the
// markup: every element but the few the tree builder implies or re-opens costs input bytes.
#include "engine/html/depth_guard.hpp"
#include "engine/html/document.hpp"

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  auto doc = vt::html::Document::parse(page);
  size_t elements = 0;
  size_t deepest = 0;
  std::vector<std::pair<const GumboNode*, size_t>> todo{{doc.root().node(), 1}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    ++elements;
    deepest = std::max(deepest, depth);
    const GumboVector& kids = node->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
      const auto* kid = static_cast<const GumboNode*>(kids.data[i]);
      if (kid->type == GUMBO_NODE_ELEMENT || kid->type == GUMBO_NODE_TEMPLATE) {
        todo.emplace_back(kid, depth + 1);
      }
    }
  }
  const auto limits = vt::html::detail::guard_limits(size);
  if (deepest > 2 * limits.max_depth || elements > 8 * size + limits.max_reopened + 64) {
    std::abort();
  }
  return 0;
}
