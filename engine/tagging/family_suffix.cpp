#include "engine/tagging/family_suffix.hpp"

#include "engine/tagging/word_chars.hpp"

#include <array>

namespace vt::tagging {
namespace {

constexpr std::array<std::string_view, 7> k_suffixes = {"Loader", "Stealer",  "RAT",   "Botnet",
                                                        "Wiper",  "Backdoor", "Banker"};

// Byte classes of the stem: bit 0 a letter, bit 1 a word character, bit 2 ".", bit 3 "-".
constexpr uint8_t k_letter = 1;
constexpr uint8_t k_word = 2;
constexpr uint8_t k_dot = 4;
constexpr uint8_t k_hyphen = 8;

constexpr auto k_classes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 128; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) {
      table[c] = k_letter | k_word;
    } else if ((c >= '0' && c <= '9') || c == '_') {
      table[c] = k_word;
    }
  }
  table['.'] = k_dot;
  table['-'] = k_hyphen;
  return table;
}();

uint8_t class_of(char c) {
  return k_classes[static_cast<unsigned char>(c)];
}

bool is_letter(char c) {
  return (class_of(c) & k_letter) != 0;
}

// The stem classes of one variant: a separator is a stem character that is no word
// character, so a word boundary can lie beside it.
struct StemClasses {
  uint8_t separator;
  uint8_t stem;
  explicit StemClasses(StemHyphen hyphen)
      : separator(static_cast<uint8_t>(k_dot | (hyphen == StemHyphen::allowed ? k_hyphen : 0))),
        stem(static_cast<uint8_t>(k_word | separator)) {}
  bool is_stem(char c) const { return (class_of(c) & stem) != 0; }
  bool is_separator(char c) const { return (class_of(c) & separator) != 0; }
};

}  // namespace

std::vector<std::string_view> find_family_suffix_words(std::string_view text, StemHyphen hyphen) {
  const StemClasses classes(hyphen);
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    if (!classes.is_stem(text[pos])) {
      ++pos;
      continue;
    }
    // A match lies inside one maximal run of stem characters [run, end): suffix letters are
    // stem characters too. Within the run at most one match exists: it starts at the first
    // place a word boundary allows and takes the longest stem, and every later start would
    // need a stem ending further right than that one.
    const size_t run = pos;
    size_t end = run;
    while (end < text.size() && classes.is_stem(text[end])) {
      ++end;
    }
    pos = end;

    size_t start = std::string_view::npos;
    for (size_t s = run; s < end; ++s) {
      if (!is_letter(text[s])) {
        continue;
      }
      if (s == run ? !is_word_before(text, run) : classes.is_separator(text[s - 1])) {
        start = s;
        break;
      }
    }
    if (start == std::string_view::npos) {
      continue;
    }

    // A suffix may end where a separator follows, or at the run's end when no word
    // character follows the run.
    size_t best_stem_end = 0;
    size_t best_end = 0;
    const bool open_end = !is_word_at(text, end);
    for (size_t p = start + 4; p <= end; ++p) {
      if (p == end ? !open_end : !classes.is_separator(text[p])) {
        continue;
      }
      // Every suffix ends in "r", "T" or "t".
      const char last = text[p - 1];
      if (last != 'r' && last != 'T' && last != 't') {
        continue;
      }
      for (std::string_view suffix : k_suffixes) {
        if (p - start < suffix.size() + 3) {
          continue;
        }
        const size_t stem_end = p - suffix.size();
        if (stem_end > best_stem_end && text.compare(stem_end, suffix.size(), suffix) == 0) {
          best_stem_end = stem_end;
          best_end = p;
        }
      }
    }
    if (best_end != 0) {
      words.push_back(text.substr(start, best_end - start));
    }
  }
  return words;
}

}  // namespace vt::tagging
