#include "engine/observables/collapse.hpp"

#include "engine/textscan/bytes.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

namespace vt::observables {

using textscan::contains;

namespace {

constexpr size_t k_gram = 8;
constexpr size_t k_window = 16;
constexpr size_t k_shared_words = 8;
constexpr size_t k_min_word_bytes = 4;

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

uint64_t hash_text(std::string_view s) {
  return mix(std::hash<std::string_view>{}(s));
}

using WordSpans = std::vector<std::pair<uint32_t, uint32_t>>;

std::string_view word_at(const std::string& norm, const std::pair<uint32_t, uint32_t>& w) {
  return std::string_view(norm).substr(w.first, w.second);
}

// The distinct words of 4 or more bytes of a normalised text (single blanks between words).
WordSpans distinct_words(const std::string& norm) {
  WordSpans words;
  size_t start = 0;
  while (start < norm.size()) {
    size_t end = norm.find(' ', start);
    if (end == std::string::npos) {
      end = norm.size();
    }
    if (end - start >= k_min_word_bytes) {
      words.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
    }
    start = end + 1;
  }
  auto less = [&](const auto& a, const auto& b) { return word_at(norm, a) < word_at(norm, b); };
  auto same = [&](const auto& a, const auto& b) { return word_at(norm, a) == word_at(norm, b); };
  std::sort(words.begin(), words.end(), less);
  words.erase(std::unique(words.begin(), words.end(), same), words.end());
  return words;
}

bool share_enough_words(const std::string& a, const WordSpans& wa, const std::string& b,
                        const WordSpans& wb) {
  if (wa.size() < k_shared_words || wb.size() < k_shared_words) {
    return false;
  }
  size_t i = 0;
  size_t j = 0;
  size_t shared = 0;
  while (i < wa.size() && j < wb.size()) {
    int c = word_at(a, wa[i]).compare(word_at(b, wb[j]));
    if (c == 0) {
      if (++shared >= k_shared_words) {
        return true;
      }
      ++i;
      ++j;
    } else if (c < 0) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

bool near_duplicate(const std::string& a, const WordSpans& wa, const std::string& b, const WordSpans& wb) {
  return contains(a, b) || contains(b, a) || share_enough_words(a, wa, b, wb);
}

uint64_t gram_at(std::string_view s, size_t i) {
  uint64_t v = 0;
  std::memcpy(&v, s.data() + i, k_gram);
  return mix(v);
}

}  // namespace

bool near_duplicate_texts(std::string_view a, std::string_view b) {
  std::string sa(a);
  std::string sb(b);
  return near_duplicate(sa, distinct_words(sa), sb, distinct_words(sb));
}

Collapser::Collapser(std::function<std::string()> rank_text) : m_rank_text(std::move(rank_text)) {}

Collapser::Slot Collapser::make_slot(const Behavior& b, std::optional<std::string> norm) const {
  Slot s;
  s.norm = norm ? std::move(*norm) : text::to_lower(normalize_quotes_and_spaces(b.evidence));
  s.words = distinct_words(s.norm);
  return s;
}

const CollapseRanks& Collapser::ranks() {
  if (!m_ranks) {
    m_ranks.emplace();
    const std::string text = m_rank_text();
    text::for_each_word(text, [&](std::string_view w) {
      if (w.size() >= k_min_word_bytes) {
        ++m_ranks->words[hash_text(w)];
      }
    });
    // One saturating counter per bucket: an overcount at worst, which only makes a gram look
    // commoner than it is.
    size_t buckets = std::bit_ceil(std::clamp<size_t>(text.size(), 1 << 12, 1 << 22));
    m_ranks->grams.assign(buckets, 0);
    m_ranks->gram_mask = buckets - 1;
    for (size_t i = 0; i + k_gram <= text.size(); ++i) {
      uint16_t& c = m_ranks->grams[gram_at(text, i) & m_ranks->gram_mask];
      c = c == UINT16_MAX ? c : static_cast<uint16_t>(c + 1);
    }
  }
  return *m_ranks;
}

// Sampled grams: the least of every window of 16 consecutive 8-byte grams (ties to the
// leftmost), rare grams ranking below common ones. A text contained in another has all its
// samples among the other's, because each of its windows is a window of the longer text and
// the order is one fixed order for all texts. Texts under 23 bytes have none.
std::vector<uint64_t> Collapser::minimizers(std::string_view s) {
  std::vector<uint64_t> out;
  if (s.size() < k_gram + k_window - 1) {
    return out;
  }
  const CollapseRanks& r = ranks();
  const size_t grams = s.size() - k_gram + 1;
  std::vector<uint64_t>& key = m_gram_keys;
  key.resize(grams);
  for (size_t i = 0; i < grams; ++i) {
    uint64_t h = gram_at(s, i);
    key[i] = (static_cast<uint64_t>(r.grams[h & r.gram_mask]) << 48) | (h >> 16);
  }
  // A queue of positions with rising keys: its front is the least key of the window.
  std::vector<size_t>& window = m_window;
  window.clear();
  size_t front = 0;
  for (size_t i = 0; i < grams; ++i) {
    while (window.size() > front && key[window.back()] > key[i]) {
      window.pop_back();
    }
    window.push_back(i);
    if (window[front] + k_window <= i) {
      ++front;
    }
    if (i + 1 >= k_window) {
      out.push_back(key[window[front]]);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The rarest words of a slot but the 7 commonest: two texts that share 8 words share at least
// one of these (rarity is one fixed order for all texts).
std::vector<uint64_t> Collapser::prefix_words(const Slot& s) {
  std::vector<std::tuple<uint32_t, uint64_t, std::string_view>> ranked;
  for (const auto& w : s.words) {
    std::string_view word = word_at(s.norm, w);
    uint64_t h = hash_text(word);
    auto it = ranks().words.find(h);
    ranked.emplace_back(it == ranks().words.end() ? 0 : it->second, h, word);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<uint64_t> out;
  for (size_t i = 0; i + (k_shared_words - 1) < ranked.size(); ++i) {
    out.push_back(std::get<1>(ranked[i]));
  }
  return out;
}

void Collapser::index_slot(Group& g, uint32_t pos) {
  Slot& s = m_slots[pos];
  const Posting posting{pos, s.gen};
  if (s.minimizers.empty()) {
    s.minimizers = minimizers(s.norm);
  }
  if (s.minimizers.empty()) {
    g.short_slots.push_back(posting);
  } else {
    // The rarest sample by the text's gram counts: anchors of common grams would make every
    // probe through those grams long.
    const uint64_t anchor = s.minimizers.front();
    for (uint64_t h : s.minimizers) {
      g.by_gram.add(h, posting);
    }
    g.by_anchor.add(anchor, posting);
  }
  for (uint64_t w : prefix_words(s)) {
    g.by_word.add(w, posting);
  }
}

void Collapser::build_index(Group& g) {
  g.indexed = true;
  for (uint32_t pos : g.positions) {
    index_slot(g, pos);
  }
}

std::optional<uint32_t> Collapser::first_near_duplicate(Group& g, Slot& b) {
  auto is_dup = [&](uint32_t pos) {
    const Slot& k = m_slots[pos];
    return near_duplicate(k.norm, k.words, b.norm, b.words);
  };
  if (!g.indexed) {
    for (uint32_t pos : g.positions) {
      if (is_dup(pos)) {
        return pos;
      }
    }
    return std::nullopt;
  }

  ++m_probe;
  m_stamp.resize(m_result.size(), 0);
  std::vector<uint32_t> proposed;
  auto propose = [&](const Posting& p) {
    if (m_slots[p.pos].gen == p.gen && m_stamp[p.pos] != m_probe) {
      m_stamp[p.pos] = m_probe;
      proposed.push_back(p.pos);
    }
  };
  auto propose_all = [&](const PostingIndex& index, uint64_t key) { index.for_each(key, propose); };

  b.minimizers = minimizers(b.norm);
  if (b.minimizers.empty()) {
    for (uint32_t pos : g.positions) {
      propose(Posting{pos, m_slots[pos].gen});
    }
  } else {
    // Texts that contain b hold every sample of b: the rarest sample's list has them all.
    const uint64_t* fewest = nullptr;
    size_t fewest_count = 0;
    for (const uint64_t& h : b.minimizers) {
      const size_t n = g.by_gram.count(h);
      if (n == 0) {
        fewest = nullptr;
        break;
      }
      if (fewest == nullptr || n < fewest_count) {
        fewest = &h;
        fewest_count = n;
      }
    }
    if (fewest != nullptr) {
      propose_all(g.by_gram, *fewest);
    }
    // Texts inside b have their anchor sample among b's samples.
    for (uint64_t h : b.minimizers) {
      propose_all(g.by_anchor, h);
    }
  }
  for (const Posting& p : g.short_slots) {
    propose(p);
  }
  for (uint64_t w : prefix_words(b)) {
    propose_all(g.by_word, w);
  }
  std::sort(proposed.begin(), proposed.end());
  for (uint32_t pos : proposed) {
    if (is_dup(pos)) {
      return pos;
    }
  }
  return std::nullopt;
}

void Collapser::add(Behavior b, std::optional<std::string> norm) {
  Slot s = make_slot(b, std::move(norm));
  Group& g = m_groups[b.behavior_type];
  if (auto hit = first_near_duplicate(g, s)) {
    if (b.score > m_result[*hit].score) {
      s.gen = m_slots[*hit].gen + 1;
      m_result[*hit] = std::move(b);
      m_slots[*hit] = std::move(s);
      if (g.indexed) {
        index_slot(g, *hit);
      }
    }
    return;
  }
  const auto pos = static_cast<uint32_t>(m_result.size());
  m_result.push_back(std::move(b));
  m_slots.push_back(std::move(s));
  g.positions.push_back(pos);
  if (g.indexed) {
    index_slot(g, pos);
  } else if (g.positions.size() > k_index_threshold) {
    build_index(g);
  }
}

}  // namespace vt::observables
