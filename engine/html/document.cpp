#include "engine/html/document.hpp"

#include "engine/html/depth_guard.hpp"
#include "engine/html/selector.hpp"
#include "engine/html/walk.hpp"
#include "shared/text.hpp"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

namespace vt::html {
namespace {

// Bump allocator for one parse. Gumbo's own gumbo_destroy_output frees the tree recursively,
// which overflows the stack on deep documents; with the arena, releasing the document frees a
// few large blocks instead and needs no walk at all.
class Arena {
 public:
  explicit Arena(size_t limit) : m_limit(limit) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release(m_limit); }

  // Frees every block; later allocations may take up to `limit`.
  void release(size_t limit) {
    for (void* b : m_blocks) {
      std::free(b);
    }
    m_blocks.clear();
    m_cursor = nullptr;
    m_left = 0;
    m_used = 0;
    m_limit = limit;
    m_next_block = k_first_block;
  }

  void* allocate(size_t n) {
    n = (n + 15) & ~size_t{15};
    if (n > m_left) {
      size_t size = std::max(n, m_next_block);
      m_next_block = std::min<size_t>(m_next_block * 2, 4 * 1024 * 1024);
      void* block = size <= m_limit - m_used ? std::malloc(size) : nullptr;
      if (block == nullptr) {
        // Gumbo cannot report a failed allocation and no exception may unwind through it: the
        // parse is abandoned where it began (parse_in_arena). Nothing here needs destroying.
        std::longjmp(m_failure, 1);
      }
      m_blocks.push_back(block);
      m_used += size;
      m_cursor = static_cast<char*>(block);
      m_left = size;
    }
    void* out = m_cursor;
    m_cursor += n;
    m_left -= n;
    return out;
  }

  static void* gumbo_allocate(void* self, size_t n) { return static_cast<Arena*>(self)->allocate(n); }
  static void gumbo_free(void*, void*) {}

  // Where a failed allocation returns to; set before every parse.
  std::jmp_buf& failure_point() { return m_failure; }

 private:
  std::jmp_buf m_failure;
  std::vector<void*> m_blocks;
  char* m_cursor = nullptr;
  size_t m_left = 0;
  size_t m_used = 0;
  static constexpr size_t k_first_block = 64 * 1024;
  size_t m_limit;
  size_t m_next_block = k_first_block;
};

// Gumbo's parse, or null when the arena ran out (the arena then holds a half-built tree). Only
// trivial objects live in this frame, so leaving it by longjmp destroys nothing.
GumboOutput* parse_in_arena(const GumboOptions* options, const std::string& buffer, Arena* arena) {
  if (setjmp(arena->failure_point()) != 0) {
    return nullptr;
  }
  return gumbo_parse_with_options(options, buffer.data(), buffer.size());
}

bool is_element(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

// Calls f(text) for each text node below `top` while the budget lasts; false when it ran out.
template <typename F>
bool for_each_text_within(const GumboNode* top, size_t& budget, F&& f) {
  bool within = true;
  detail::walk_descendants(top, [&](const GumboNode* n) {
    std::string_view text = detail::is_text(n) ? std::string_view(n->v.text.text) : std::string_view();
    size_t cost = 1 + text.size();
    if (cost > budget) {
      budget = 0;
      within = false;
      return false;
    }
    budget -= cost;
    if (detail::is_text(n)) {
      f(text);
    }
    return true;
  });
  return within;
}

}  // namespace

struct Document::Impl {
  explicit Impl(size_t limit) : arena(limit) {}
  std::string buffer;  // gumbo's tree points into it
  Arena arena;
  GumboOutput* output = nullptr;
  bool out_of_memory = false;
};

Document::Document(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view html) {
  size_t input = std::min(html.size(), k_max_input_bytes);
  return parse(html, input * k_parse_bytes_per_input_byte + k_parse_bytes_floor);
}

Document Document::parse(std::string_view html, size_t max_tree_bytes) {
  auto impl = std::make_unique<Impl>(max_tree_bytes);
  std::string_view input = text::cut_at_boundary(html, k_max_input_bytes);
  if (auto guarded = detail::guard_markup(input, detail::guard_limits(input.size()))) {
    impl->buffer = std::move(*guarded);
  } else {
    impl->buffer.assign(input);
  }
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::gumbo_allocate;
  options.deallocator = &Arena::gumbo_free;
  options.userdata = &impl->arena;
  options.max_errors = 0;  // the error list is never read
  impl->output = parse_in_arena(&options, impl->buffer, &impl->arena);
  if (impl->output == nullptr) {
    // One page's failure: its memory goes back at once, and it reads as an empty page (whose
    // small tree needs no limit).
    impl->arena.release(SIZE_MAX);
    impl->buffer.clear();
    impl->out_of_memory = true;
    impl->output = parse_in_arena(&options, impl->buffer, &impl->arena);
  }
  return Document(std::move(impl));
}

bool Document::out_of_memory() const { return m_impl->out_of_memory; }

Element Document::root() const { return Element(m_impl->output->root); }

Element Document::body() const {
  for (Element child : root().children()) {
    if (child.node()->v.element.tag == GUMBO_TAG_BODY) {
      return child;
    }
  }
  // Tree construction always inserts a body; a frameset document has none, so fall back to
  // the root rather than fail.
  return root();
}

std::vector<Element> Document::select(const Selector& selector) const {
  std::vector<Element> out;
  const GumboNode* r = m_impl->output->root;
  if (selector.matches(Element(r))) {
    out.emplace_back(r);
  }
  auto below = Element(r).select(selector);
  out.insert(out.end(), below.begin(), below.end());
  return out;
}

std::optional<Element> Document::select_first(const Selector& selector) const {
  const GumboNode* r = m_impl->output->root;
  if (selector.matches(Element(r))) {
    return Element(r);
  }
  std::optional<Element> found;
  detail::walk_descendants(r, [&](const GumboNode* n) {
    if (is_element(n) && selector.matches(Element(n))) {
      found = Element(n);
      return false;
    }
    return true;
  });
  return found;
}

std::string Element::tag_name() const {
  const GumboElement& el = m_node->v.element;
  if (el.tag != GUMBO_TAG_UNKNOWN) {
    return gumbo_normalized_tagname(el.tag);
  }
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  return text::ascii_lower(std::string_view(piece.data, piece.length));
}

std::optional<std::string_view> Element::attr(std::string_view name) const {
  const GumboVector& attrs = m_node->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (text::iequals_ascii(a->name, name)) {
      return std::string_view(a->value);
    }
  }
  return std::nullopt;
}

std::string Element::text() const {
  std::string out;
  detail::walk_descendants(m_node, [&](const GumboNode* n) {
    if (detail::is_text(n)) {
      out.append(n->v.text.text);
    }
    return true;
  });
  return out;
}

std::vector<std::string_view> Element::text_nodes() const {
  std::vector<std::string_view> out;
  detail::walk_descendants(m_node, [&](const GumboNode* n) {
    if (detail::is_text(n)) {
      out.emplace_back(n->v.text.text);
    }
    return true;
  });
  return out;
}

std::vector<std::string_view> Element::text_nodes_outside_scripts() const {
  // Script and style contents are raw text: their text nodes are always direct children.
  auto in_script = [](const GumboNode* n) {
    const GumboNode* p = n->parent;
    return p != nullptr && p->type == GUMBO_NODE_ELEMENT &&
           (p->v.element.tag == GUMBO_TAG_SCRIPT || p->v.element.tag == GUMBO_TAG_STYLE);
  };
  std::vector<std::string_view> out;
  detail::walk_descendants(m_node, [&](const GumboNode* n) {
    if (detail::is_text(n) && !in_script(n)) {
      out.emplace_back(n->v.text.text);
    }
    return true;
  });
  return out;
}

std::optional<std::string> Element::text_within(size_t& budget) const {
  std::string out;
  if (!for_each_text_within(m_node, budget, [&](std::string_view t) { out.append(t); })) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::string_view>> Element::text_nodes_within(size_t& budget) const {
  std::vector<std::string_view> out;
  if (!for_each_text_within(m_node, budget, [&](std::string_view t) { out.push_back(t); })) {
    return std::nullopt;
  }
  return out;
}

std::vector<Element> Element::select(const Selector& selector) const {
  std::vector<Element> out;
  detail::walk_descendants(m_node, [&](const GumboNode* n) {
    if (is_element(n) && selector.matches(Element(n))) {
      out.emplace_back(n);
    }
    return true;
  });
  return out;
}

bool Element::has_descendant(const Selector& selector) const {
  bool found = false;
  detail::walk_descendants(m_node, [&](const GumboNode* n) {
    if (is_element(n) && selector.matches(Element(n))) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<Element> Element::children() const {
  std::vector<Element> out;
  const GumboVector& kids = m_node->v.element.children;
  for (unsigned i = 0; i < kids.length; ++i) {
    const auto* c = static_cast<const GumboNode*>(kids.data[i]);
    if (is_element(c)) {
      out.emplace_back(c);
    }
  }
  return out;
}

std::optional<Element> Element::parent() const {
  const GumboNode* p = m_node->parent;
  if (p == nullptr || !is_element(p)) {
    return std::nullopt;
  }
  return Element(p);
}

}  // namespace vt::html
