/*
 * Finds which names of a list stand in a text as whole words, ignoring case, in one pass with an
 * Aho-Corasick automaton. Building folds the names to bytes, grows a trie, lays it out in flat
 * arrays and adds the fail links. Searching feeds the folded text through it and tests the word
 * boundaries of each name that ends. States advance by byte but positions count characters, since
 * folding can change a character's byte length. Node 0 is the root and also means "none" in the
 * links.
 */
#include "engine/tagging/word_matcher.hpp"

#include "engine/tagging/word_chars.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vt::tagging {
namespace {

constexpr auto k_ascii_fold = [] {
  std::array<uint8_t, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return table;
}();

// Stands for an ill-formed byte of the text: never part of a well-formed name.
constexpr uint8_t k_no_name_byte = 0xFF;

// The case-folded bytes of a well-formed name and its number of characters.
std::pair<std::string, uint32_t> fold_name(std::string_view name) {
  std::string folded;
  uint32_t chars = 0;
  for (size_t pos = 0; pos < name.size(); ++chars) {
    const Char c = char_at(name, pos);
    pos += c.size;
    // The fold is one character to one, so `chars` also fits a text spelling with another byte
    // length: "k" has one byte, the Kelvin sign three, and both are one character.
    text::append_utf8(folded, fold_case(c.cp));
  }
  return {std::move(folded), chars};
}

// A ring of the word flags of the last characters, enough to look back over the longest name.
class WordRing {
 public:
  explicit WordRing(size_t longest) {
    // `settle` reads from the character before a name to the one after it, which is `longest` + 2
    // flags. A longest name of 17 characters needs 19 and gets 32; a power of two lets the mask
    // replace a division.
    size_t size = 4;
    while (size < longest + 2) {
      size *= 2;
    }
    m_flags.assign(size, 0);
    m_mask = size - 1;
  }
  void set(size_t index, bool word) { m_flags[index & m_mask] = word ? 1 : 0; }
  bool get(size_t index) const { return m_flags[index & m_mask] != 0; }

 private:
  std::vector<uint8_t> m_flags;
  size_t m_mask = 0;
};

bool has_word_char(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const Char c = char_at(text, pos);
    if (c.valid && is_word_char(c.cp)) {
      return true;
    }
    pos += c.size;
  }
  return false;
}

}  // namespace

// Takes the edge for `byte` from this node or from the nearest node on its fail chain that has
// one. Each fail link leads to a shallower node, so the loop ends at the root.
uint32_t WordMatcherSet::step(uint32_t state, uint8_t byte) const {
  while (state != 0) {
    const Node& node = m_nodes[state];
    const Edge* begin = m_edges.data() + node.first_edge;
    const Edge* end = begin + node.edge_count;
    const Edge* hit = end;
    // A few edges are scanned in turn; longer lists use a binary search, which relies on the build
    // having sorted them by byte.
    if (node.edge_count <= 8) {
      hit = std::find_if(begin, end, [byte](const Edge& e) { return e.byte == byte; });
    } else {
      hit = std::lower_bound(begin, end, byte, [](const Edge& e, uint8_t b) { return e.byte < b; });
      if (hit != end && hit->byte != byte) {
        hit = end;
      }
    }
    if (hit != end) {
      return hit->target;
    }
    state = node.fail;
  }
  // The root answers by table: 0 when no name starts with this byte.
  return m_root_next[byte];
}

// Returns indexes into `matchers()` in ascending order, each once however often the name occurs.
std::vector<size_t> WordMatcherSet::find(std::string_view text) const {
  std::vector<char> found(m_matchers.size(), 0);
  // Counts the names still to be found; at 0 the scan stops before the end of the text.
  size_t remaining = m_findable;
  WordRing words(m_longest);
  bool any_word = false;

  // Names ending at character `last` are settled once the character after it is known.
  auto settle = [&](uint32_t state, size_t last, bool next_word) {
    // Visits the nodes on the fail chain where names end, so a name that is the tail of a longer
    // one is seen too. Node 0 can end the chain because empty names are kept out of the trie.
    for (uint32_t n = m_nodes[state].out_count ? state : m_nodes[state].out_link; n != 0;
         n = m_nodes[n].out_link) {
      const Node& node = m_nodes[n];
      for (uint32_t k = 0; k < node.out_count; ++k) {
        const uint32_t name = m_outputs[node.first_out + k];
        if (found[name]) {
          continue;
        }
        // A five-character name whose last character is number 9 starts at 9 + 1 - 5 = 5.
        const size_t first = last + 1 - m_name_chars[name];
        const bool before = first > 0 && words.get(first - 1);
        // A boundary lies where the word flags of two neighbours differ. "FIN7" is refused in
        // "FIN70", as "7" and "0" are both word characters, but accepted in "FIN7,".
        if (before != words.get(first) && words.get(last) != next_word) {
          found[name] = 1;
          --remaining;
        }
      }
    }
  };

  uint32_t state = 0;
  bool pending = false;
  size_t index = 0;
  std::string folded;  // the case-folded bytes of a character beyond ASCII
  for (size_t pos = 0; pos < text.size() && remaining > 0; ++index) {
    const auto byte = static_cast<uint8_t>(text[pos]);
    bool word = false;
    char ascii = 0;
    std::string_view bytes;
    if (byte < 0x80) {
      // Most text is ASCII: one byte, one character, folded by table.
      ++pos;
      word = k_ascii_word[byte];
      ascii = static_cast<char>(k_ascii_fold[byte]);
      bytes = std::string_view(&ascii, 1);
    } else {
      const Char c = char_at(text, pos);
      pos += c.size;
      folded.clear();
      if (c.valid) {
        word = is_word_char(c.cp);
        text::append_utf8(folded, fold_case(c.cp));
      } else {
        // No name holds this byte, so it sends the state back to the root and no name matches
        // across it.
        folded.push_back(static_cast<char>(k_no_name_byte));
      }
      bytes = folded;
    }
    any_word = any_word || word;
    words.set(index, word);
    // Runs after the new character's flag is set but before the state moves on, because `state`
    // still stands for the names that ended at the previous character.
    if (pending) {
      settle(state, index - 1, word);
    }
    // One character may feed several bytes; names are looked for after its last byte.
    for (char b : bytes) {
      const auto u = static_cast<uint8_t>(b);
      state = state == 0 ? m_root_next[u] : step(state, u);
    }
    pending = m_has_output[state] != 0;
  }
  if (pending && remaining > 0) {
    // The end of the text counts as a character that is no word character.
    settle(state, index - 1, false);
  }

  // An empty name matches wherever there is a word boundary, so any word character in the text is
  // enough.
  if (!m_empty_names.empty() && !any_word) {
    // A match is bounded by word boundaries, and a boundary has a word character beside it;
    // else the scan may have stopped early.
    any_word = remaining < m_findable || has_word_char(text);
  }
  std::vector<size_t> hits;
  for (size_t empty : m_empty_names) {
    found[empty] = any_word ? 1 : 0;
  }
  for (size_t i = 0; i < m_matchers.size(); ++i) {
    if (found[i]) {
      hits.push_back(i);
    }
  }
  return hits;
}

WordMatcherSet build_word_matchers(std::span<const std::string_view> names) {
  std::vector<std::string> owned(names.begin(), names.end());
  return build_word_matchers_owned(std::move(owned));
}

// Each name keeps its place in the list, so index i here is the index that `find` returns.
WordMatcherSet build_word_matchers_owned(std::vector<std::string> names) {
  WordMatcherSet set;
  set.m_matchers.reserve(names.size());
  set.m_name_chars.assign(names.size(), 0);

  // The trie, with the edges of each node kept apart while it grows.
  std::vector<std::vector<WordMatcherSet::Edge>> edges(1);
  std::vector<std::vector<uint32_t>> outputs(1);
  for (size_t i = 0; i < names.size(); ++i) {
    set.m_matchers.push_back(WordMatcher{std::move(names[i])});
    const std::string& name = set.m_matchers.back().term;
    // A name that is not valid UTF-8 keeps its slot but gets no path in the trie, so it is not
    // found.
    if (!text::is_valid_utf8(name)) {
      continue;
    }
    if (name.empty()) {
      set.m_empty_names.push_back(i);
      continue;
    }
    auto [folded, chars] = fold_name(name);
    set.m_name_chars[i] = chars;
    set.m_longest = std::max<size_t>(set.m_longest, chars);
    // Counts just the names in the trie; counting others would keep `remaining` in `find` from
    // reaching 0.
    ++set.m_findable;
    uint32_t node = 0;
    for (char ch : folded) {
      const auto byte = static_cast<uint8_t>(ch);
      auto& list = edges[node];
      // Names with a common start share nodes: "APT28" and "APT29" part after "apt2".
      auto it = std::find_if(list.begin(), list.end(), [byte](const auto& e) { return e.byte == byte; });
      if (it != list.end()) {
        node = it->target;
        continue;
      }
      const auto next = static_cast<uint32_t>(edges.size());
      list.push_back({byte, next});
      edges.emplace_back();
      outputs.emplace_back();
      node = next;
    }
    // Names that fold alike end at the same node, and each of them is reported.
    outputs[node].push_back(static_cast<uint32_t>(i));
  }

  // Number the nodes breadth first, so the shallow ones that most text visits lie together.
  std::vector<uint32_t> order{0};
  std::vector<uint32_t> renumbered(edges.size(), 0);
  // `order` grows while it is walked, so the loop goes by index; a push may move the vector's
  // storage.
  for (size_t i = 0; i < order.size(); ++i) {
    auto& list = edges[order[i]];
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.byte < b.byte; });
    for (const auto& e : list) {
      renumbered[e.target] = static_cast<uint32_t>(order.size());
      order.push_back(e.target);
    }
  }
  set.m_nodes.assign(edges.size(), {});
  for (size_t n = 0; n < order.size(); ++n) {
    auto& node = set.m_nodes[n];
    // A node's edges and outputs each lie in one unbroken stretch, found by a start and a count.
    node.first_edge = static_cast<uint32_t>(set.m_edges.size());
    node.edge_count = static_cast<uint32_t>(edges[order[n]].size());
    for (const auto& e : edges[order[n]]) {
      set.m_edges.push_back({e.byte, renumbered[e.target]});
    }
    const auto& out = outputs[order[n]];
    node.first_out = static_cast<uint32_t>(set.m_outputs.size());
    node.out_count = static_cast<uint32_t>(out.size());
    set.m_outputs.insert(set.m_outputs.end(), out.begin(), out.end());
  }

  // Fail links in the same order: a node's fail target is shallower than the node.
  const auto& root = set.m_nodes[0];
  // The table must be filled before the fail links are made, because `step` ends in it.
  for (uint32_t k = 0; k < root.edge_count; ++k) {
    const auto& e = set.m_edges[root.first_edge + k];
    set.m_root_next[e.byte] = e.target;
  }
  // The root is left out: its children keep fail link 0, while `step` from the root would give
  // each child itself and make an endless loop.
  for (size_t n = 1; n < set.m_nodes.size(); ++n) {
    const auto& node = set.m_nodes[n];
    for (uint32_t k = 0; k < node.edge_count; ++k) {
      const auto& e = set.m_edges[node.first_edge + k];
      auto& child = set.m_nodes[e.target];
      child.fail = set.step(node.fail, e.byte);
      const auto& fail = set.m_nodes[child.fail];
      // Points to the nearest node on the fail chain where a name ends. The fail node is
      // shallower, so its own link is already final.
      child.out_link = fail.out_count != 0 ? child.fail : fail.out_link;
    }
  }
  set.m_has_output.resize(set.m_nodes.size());
  for (size_t n = 0; n < set.m_nodes.size(); ++n) {
    // One flag per state lets `find` skip `settle` after most characters without loading the node.
    set.m_has_output[n] = set.m_nodes[n].out_count != 0 || set.m_nodes[n].out_link != 0;
  }
  return set;
}

}  // namespace vt::tagging
