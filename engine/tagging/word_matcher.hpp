#pragma once

// Whole-word, case-insensitive search for many names in one pass over the text.
//
// A name matches where the text holds it character by character under Unicode simple case
// folding, with a word boundary just before and just after it, exactly as the pattern
// "(?i)\b" + the escaped name + "\b" of the regex layer would: a word boundary lies between a
// word character (letter, number, "_") and a character that is not one, or the text's edge.
// Blanks, dots, hyphens and every other character of a name are matched literally. The set is
// an Aho-Corasick automaton over the case-folded UTF-8 bytes, so its cost follows the length
// of the text, not the number of names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::tagging {

// One name of a set: the text stored when it matches, exactly as it was given.
struct WordMatcher {
  std::string term;
};

class WordMatcherSet {
 public:
  WordMatcherSet() = default;

  const std::vector<WordMatcher>& matchers() const { return m_matchers; }

  // The positions in `matchers()` of the names found anywhere in `text`, in list order. A name
  // that is not well-formed UTF-8 is never found (no pattern could be made of it).
  std::vector<size_t> find(std::string_view text) const;

 private:
  friend WordMatcherSet build_word_matchers_owned(std::vector<std::string> names);

  struct Node {
    uint32_t first_edge = 0;  // edges of the node: m_edges[first_edge, first_edge + edge_count)
    uint32_t edge_count = 0;
    uint32_t fail = 0;
    uint32_t out_link = 0;   // nearest node on the fail chain that ends a name; 0 when none
    uint32_t first_out = 0;  // names ending here: m_outputs[first_out, first_out + out_count)
    uint32_t out_count = 0;
  };
  struct Edge {
    uint8_t byte;
    uint32_t target;
  };

  uint32_t step(uint32_t state, uint8_t byte) const;

  std::vector<WordMatcher> m_matchers;
  std::vector<uint32_t> m_name_chars;  // characters per name
  std::vector<Node> m_nodes;           // node 0 is the root
  std::vector<Edge> m_edges;           // sorted by byte within a node
  std::vector<uint32_t> m_outputs;
  std::vector<uint8_t> m_has_output;  // per node: a name ends here or on its fail chain
  uint32_t m_root_next[256] = {};
  std::vector<size_t> m_empty_names;  // "" matches wherever a word boundary is
  size_t m_findable = 0;              // well-formed names that are not empty
  size_t m_longest = 0;               // characters of the longest name
};

// The set over fixed names (each copied), in their order.
WordMatcherSet build_word_matchers(std::span<const std::string_view> names);
// The same over owned names, which the set takes over.
WordMatcherSet build_word_matchers_owned(std::vector<std::string> names);

}  // namespace vt::tagging
