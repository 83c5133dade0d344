#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;

namespace vt::html {

class Selector;

// Pages longer than this are cut (at a character boundary) before parsing: gumbo needs about
// ten times the input in memory and parses some 10 MB/s, and no article page is this large.
inline constexpr size_t k_max_input_bytes = 8 * 1024 * 1024;

// Elements nested deeper than this are flattened into their ancestor at this depth, as browsers
// do (Blink uses 512): gumbo scans its stack of open elements on many tags, so unbounded depth
// costs quadratic time.
inline constexpr size_t k_max_depth = 512;

// A tag keeps at most this many attributes: the tokenizer compares each new attribute with all
// before it, so one tag of many costs quadratic time.
inline constexpr size_t k_max_attributes = 128;

// At most this many formatting elements (b, i, font, a, ...) stay active in one section of the
// page (the body, a cell): the tree builder opens them all again in every paragraph after the
// one that left them open.
inline constexpr size_t k_max_formatting = 64;

// The tree of a page may take this much memory per input byte, and this much more; a page that
// needs more yields an empty document rather than exhaust the program's memory.
inline constexpr size_t k_parse_bytes_per_input_byte = 128;
inline constexpr size_t k_parse_bytes_floor = 64 * 1024 * 1024;

// The work budget (see Element::text_within) of a reader that visits the nested elements of a
// page of `page_size` bytes each on its own: twice the page and 1 MiB more.
inline constexpr size_t nested_text_budget(size_t page_size) {
  return 2 * page_size + 1024 * 1024;
}

// A handle on one element of a parsed document; valid while the Document lives. Cheap to copy.
class Element {
 public:
  explicit Element(const GumboInternalNode* node) : m_node(node) {}

  // The local tag name in lower case ("div", "svg", or a custom element's name).
  std::string tag_name() const;

  // The attribute's value (character references decoded); nothing when absent.
  std::optional<std::string_view> attr(std::string_view name) const;
  bool has_attr(std::string_view name) const { return attr(name).has_value(); }

  // All text nodes below this element in document order, script and style contents and
  // whitespace-only nodes included, concatenated without separator.
  std::string text() const;
  // The same text nodes one by one.
  std::vector<std::string_view> text_nodes() const;
  // The text nodes one by one, without the contents of script and style elements.
  std::vector<std::string_view> text_nodes_outside_scripts() const;
  // text() and text_nodes() for readers that visit nested elements each on its own: every node
  // visited and every text byte costs one unit of `budget`. Nothing when the budget runs out
  // (it is then 0), so that the work of all calls together stays within the first budget.
  std::optional<std::string> text_within(size_t& budget) const;
  std::optional<std::vector<std::string_view>> text_nodes_within(size_t& budget) const;

  // Descendants (this element excluded) that match, in document order.
  std::vector<Element> select(const Selector& selector) const;
  // True when at least one descendant matches; stops at the first.
  bool has_descendant(const Selector& selector) const;

  // Child elements in order (text and comment nodes skipped).
  std::vector<Element> children() const;
  // The parent element; nothing for the root element.
  std::optional<Element> parent() const;

  const GumboInternalNode* node() const { return m_node; }
  bool operator==(const Element& other) const { return m_node == other.m_node; }

 private:
  const GumboInternalNode* m_node;
};

// A parsed HTML document (HTML5 tree construction, as a browser does). Parsing never fails:
// broken markup is repaired, and the tree always has html, head and body elements.
class Document {
 public:
  // Parses a whole document; input beyond k_max_input_bytes is ignored. Invalid UTF-8 becomes
  // U+FFFD in the tree.
  static Document parse(std::string_view html);
  // The same within `max_tree_bytes` of memory for the tree: a page that needs more gives the
  // tree of an empty document, and out_of_memory() says so.
  static Document parse(std::string_view html, size_t max_tree_bytes);

  // True when the page's tree did not fit in its memory limit.
  bool out_of_memory() const;

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The html element.
  Element root() const;
  // The body element (there always is one).
  Element body() const;

  // Elements of the whole document (root included) that match, in document order.
  std::vector<Element> select(const Selector& selector) const;
  // The first such element.
  std::optional<Element> select_first(const Selector& selector) const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vt::html
