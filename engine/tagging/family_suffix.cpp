#include "engine/tagging/family_suffix.hpp"

#include "engine/tagging/word_chars.hpp"

#include <array>

namespace vt::tagging {
namespace {

constexpr std::array<std::string_view, 7> k_suffixes = {"Loader", "Stealer",  "RAT",   "Botnet",
                                                        "Wiper",  "Backdoor", "Banker"};

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A stem character that is no word character, so a word boundary can lie beside it.
bool is_stem_separator(char c, StemHyphen hyphen) {
  return c == '.' || (c == '-' && hyphen == StemHyphen::allowed);
}

bool is_stem_char(char c, StemHyphen hyphen) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '_' || is_stem_separator(c, hyphen);
}

}  // namespace

std::vector<std::string_view> find_family_suffix_words(std::string_view text, StemHyphen hyphen) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    if (!is_stem_char(text[pos], hyphen)) {
      ++pos;
      continue;
    }
    // A match lies inside one maximal run of stem characters [run, end): suffix letters are
    // stem characters too. Within the run at most one match exists: it starts at the first
    // place a word boundary allows and takes the longest stem, and every later start would
    // need a stem ending further right than that one.
    const size_t run = pos;
    size_t end = run;
    while (end < text.size() && is_stem_char(text[end], hyphen)) {
      ++end;
    }
    pos = end;

    size_t start = std::string_view::npos;
    for (size_t s = run; s < end; ++s) {
      if (!is_letter(text[s])) {
        continue;
      }
      if (s == run ? !is_word_before(text, run) : is_stem_separator(text[s - 1], hyphen)) {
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
      if (p == end ? !open_end : !is_stem_separator(text[p], hyphen)) {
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
