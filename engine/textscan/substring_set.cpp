/*
 * Builds an Aho-Corasick automaton from the needles and runs texts through it. The constructor
 * maps bytes to classes, grows a trie, then turns it breadth-first into a full transition table
 * with suffix links, so that a scan takes one table step per byte. State 0 is the root and doubles
 * as "no state" in the trie and the links, which works because needles are not empty. A scan only
 * reads these tables; what it finds goes into the caller's Hits.
 */
#include "engine/textscan/substring_set.hpp"

#include <deque>

namespace vt::textscan {

SubstringSet::SubstringSet(const std::vector<std::string_view>& needles) {
  for (std::string_view n : needles) {
    for (char c : n) {
      unsigned char b = static_cast<unsigned char>(c);
      if (m_class_of[b] == 0) {
        m_class_of[b] = static_cast<uint8_t>(m_classes++);
      }
    }
  }
  // Bytes in no needle share class 0, which always leads back to the root.
  std::vector<std::vector<uint32_t>> trie(1, std::vector<uint32_t>(m_classes, 0));
  m_terminal.assign(1, 0);
  for (std::string_view n : needles) {
    uint32_t s = 0;
    for (char c : n) {
      uint8_t k = m_class_of[static_cast<unsigned char>(c)];
      if (trie[s][k] == 0) {
        trie[s][k] = static_cast<uint32_t>(trie.size());
        trie.emplace_back(m_classes, 0);
        m_terminal.push_back(0);
      }
      s = trie[s][k];
    }
    m_terminal[s] = 1;
    m_state_of.push_back(s);
  }

  const size_t states = trie.size();
  m_delta.assign(states * m_classes, 0);
  m_dict.assign(states, 0);
  std::vector<uint32_t> fail(states, 0);
  std::deque<uint32_t> queue;
  for (size_t k = 1; k < m_classes; ++k) {
    uint32_t child = trie[0][k];
    m_delta[k] = child;
    if (child != 0) {
      queue.push_back(child);
    }
  }
  while (!queue.empty()) {
    uint32_t s = queue.front();
    queue.pop_front();
    uint32_t f = fail[s];
    // With needles "she" and "he", the state of "she" has that of "he" as its suffix state, so
    // this link lets one arrival report both.
    m_dict[s] = m_terminal[f] ? f : m_dict[f];
    for (size_t k = 1; k < m_classes; ++k) {
      uint32_t child = trie[s][k];
      if (child == 0) {
        // Without a child, the state moves as its suffix state does. That row is already complete,
        // because the suffix is shorter and left the queue earlier.
        m_delta[s * m_classes + k] = m_delta[f * m_classes + k];
        continue;
      }
      m_delta[s * m_classes + k] = child;
      fail[child] = m_delta[f * m_classes + k];
      queue.push_back(child);
    }
  }
}

void SubstringSet::scan(std::string_view hay, Hits& hits) const {
  if (hits.m_set != this) {
    hits.m_set = this;
    hits.m_flags.assign(m_terminal.size(), 0);
    hits.m_marked.clear();
  }
  for (uint32_t t : hits.m_marked) {
    hits.m_flags[t] = 0;
  }
  hits.m_marked.clear();
  uint32_t s = 0;
  for (char c : hay) {
    s = next(s, static_cast<unsigned char>(c));
    // Walk the needles that end here; a needle already found means the rest of its chain was
    // found with it.
    for (uint32_t t = m_terminal[s] ? s : m_dict[s]; t != 0 && !hits.m_flags[t]; t = m_dict[t]) {
      hits.m_flags[t] = 1;
      hits.m_marked.push_back(t);
    }
  }
}

}  // namespace vt::textscan
