#pragma once

// Lists of postings by 64-bit key for the collapse index: one open-addressing table of keys and
// one array of postings chained per key, so adding a posting allocates nothing once the
// arrays have grown.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt::observables {

struct Posting {
  uint32_t pos;  // result position
  uint32_t gen;  // the slot's generation when the posting was made
};

class PostingIndex {
 public:
  void add(uint64_t key, Posting p) {
    if ((m_used + 1) * 2 > m_keys.size()) {
      grow();
    }
    size_t at = find_slot(key);
    if (m_heads[at] == k_none) {
      m_keys[at] = key;
      ++m_used;
    }
    m_nodes.push_back({p, m_heads[at]});
    m_heads[at] = static_cast<uint32_t>(m_nodes.size() - 1);
    ++m_counts[at];
  }

  // How many postings the key has (stale ones included); 0 for an unknown key.
  size_t count(uint64_t key) const {
    if (m_keys.empty()) {
      return 0;
    }
    size_t at = find_slot(key);
    return m_heads[at] == k_none ? 0 : m_counts[at];
  }

  template <typename F>
  void for_each(uint64_t key, F&& f) const {
    if (m_keys.empty()) {
      return;
    }
    for (uint32_t n = m_heads[find_slot(key)]; n != k_none; n = m_nodes[n].next) {
      f(m_nodes[n].posting);
    }
  }

 private:
  static constexpr uint32_t k_none = UINT32_MAX;
  struct Node {
    Posting posting;
    uint32_t next;
  };

  // The slot of the key, or the empty slot where it would go. Keys are hashes already.
  size_t find_slot(uint64_t key) const {
    const size_t mask = m_keys.size() - 1;
    size_t at = static_cast<size_t>(key) & mask;
    while (m_heads[at] != k_none && m_keys[at] != key) {
      at = (at + 1) & mask;
    }
    return at;
  }

  void grow() {
    std::vector<uint64_t> keys = std::move(m_keys);
    std::vector<uint32_t> heads = std::move(m_heads);
    std::vector<uint32_t> counts = std::move(m_counts);
    const size_t size = keys.empty() ? 64 : keys.size() * 2;
    m_keys.assign(size, 0);
    m_heads.assign(size, k_none);
    m_counts.assign(size, 0);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (heads[i] != k_none) {
        size_t at = find_slot(keys[i]);
        m_keys[at] = keys[i];
        m_heads[at] = heads[i];
        m_counts[at] = counts[i];
      }
    }
  }

  std::vector<uint64_t> m_keys;
  std::vector<uint32_t> m_heads;
  std::vector<uint32_t> m_counts;
  std::vector<Node> m_nodes;
  size_t m_used = 0;
};

}  // namespace vt::observables
