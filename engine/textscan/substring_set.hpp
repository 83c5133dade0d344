#pragma once

// Which of a fixed set of byte strings occur in a text, found in one pass (Aho-Corasick).
// The keyword tables of behaviour inference test hundreds of keywords against every
// candidate sentence; one pass per sentence keeps that linear in the sentence.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vt::textscan {

class SubstringSet {
 public:
  // The needles must not be empty; repeats are allowed.
  explicit SubstringSet(const std::vector<std::string_view>& needles);

  // The needles found in one text; reusable across scans of the same set.
  class Hits {
   public:
    bool has(size_t needle) const { return m_flags[m_set->m_state_of[needle]] != 0; }

   private:
    friend class SubstringSet;
    const SubstringSet* m_set = nullptr;
    std::vector<char> m_flags;       // per state: the needle that ends there was found
    std::vector<uint32_t> m_marked;  // the states flagged, so the next scan clears only them
  };

  void scan(std::string_view hay, Hits& hits) const;
  size_t size() const { return m_state_of.size(); }

 private:
  uint32_t next(uint32_t state, unsigned char byte) const {
    return m_delta[static_cast<size_t>(state) * m_classes + m_class_of[byte]];
  }

  size_t m_classes = 1;
  uint8_t m_class_of[256] = {};
  std::vector<uint32_t> m_delta;     // state x class -> state
  std::vector<uint32_t> m_dict;      // nearest proper suffix state that ends a needle, or 0
  std::vector<char> m_terminal;      // a needle ends at this state
  std::vector<uint32_t> m_state_of;  // needle -> its state
};

}  // namespace vt::textscan
