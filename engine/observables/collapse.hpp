#pragma once

// The near-duplicate collapse of behaviours, fed one behaviour at a time. Each new behaviour is
// compared with the kept ones of its type in result order; while a type has few kept
// behaviours that is a plain scan, beyond that an index proposes the only kept behaviours that
// can be near-duplicates (long reports give thousands), and each proposal is checked exactly.

#include "engine/observables/behaviours.hpp"
#include "engine/observables/posting_index.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt::observables {

// How common words and 8-byte grams are in an item's text (grams counted approximately).
struct CollapseRanks {
  std::unordered_map<uint64_t, uint32_t> words;
  std::vector<uint16_t> grams;
  uint64_t gram_mask = 0;
};

class Collapser {
 public:
  static constexpr size_t k_index_threshold = 32;

  // `rank_text` gives a lower-cased text whose word and gram counts order the index (rare ones
  // first); it is called at most once, when a type first grows past the threshold.
  explicit Collapser(std::function<std::string()> rank_text);

  // `norm` is the lower-cased normalised evidence when the caller has it already.
  void add(Behavior b, std::optional<std::string> norm = std::nullopt);
  std::vector<Behavior> take() { return std::move(m_result); }

 private:
  struct Slot {
    std::string norm;                                  // lower-cased normalised evidence
    std::vector<std::pair<uint32_t, uint32_t>> words;  // distinct words of 4+ bytes, sorted
    std::vector<uint64_t> minimizers;                  // sampled 8-byte grams, sorted, unique
    uint32_t gen = 0;
  };
  struct Group {
    std::vector<uint32_t> positions;  // result positions of this type, ascending
    bool indexed = false;
    PostingIndex by_gram;              // every minimizer of a slot
    PostingIndex by_anchor;            // one minimizer per slot
    PostingIndex by_word;              // the prefix words of a slot
    std::vector<Posting> short_slots;  // too short for minimizers
  };

  Slot make_slot(const Behavior& b, std::optional<std::string> norm) const;
  std::optional<uint32_t> first_near_duplicate(Group& g, Slot& b);
  void index_slot(Group& g, uint32_t pos);
  void build_index(Group& g);
  std::vector<uint64_t> prefix_words(const Slot& s);
  std::vector<uint64_t> minimizers(std::string_view s);

  const CollapseRanks& ranks();

  std::vector<Behavior> m_result;
  std::vector<Slot> m_slots;  // parallel to m_result
  std::unordered_map<std::string, Group> m_groups;
  std::function<std::string()> m_rank_text;
  std::optional<CollapseRanks> m_ranks;
  std::vector<uint32_t> m_stamp;      // per result position: the probe that proposed it last
  std::vector<uint64_t> m_gram_keys;  // scratch of `minimizers`
  std::vector<size_t> m_window;
  uint32_t m_probe = 0;
};

// True when two lower-cased normalised evidence texts are near-duplicates.
bool near_duplicate_texts(std::string_view a, std::string_view b);

}  // namespace vt::observables
