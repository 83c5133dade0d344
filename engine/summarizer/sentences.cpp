#include "engine/summarizer/sentences.hpp"

#include "shared/text.hpp"

#include <array>

namespace vt::summarizer {
namespace {

constexpr std::array<std::string_view, 20> k_abbreviations = {
    "prof", "mrs", "etc", "i.e", "e.g", "u.s", "u.k", "inc", "ltd", "fig",
    "mr",   "ms",  "dr",  "sr",  "jr",  "st",  "vs",  "no",  "al",  "pp"};
constexpr size_t k_longest_abbreviation = 4;  // characters

bool is_mark(char32_t c) {
  return c == '.' || c == '!' || c == '?';
}

bool is_closing(char32_t c) {
  return c == '"' || c == '\'' || c == ')' || c == ']' || c == 0x00BB || c == 0x2019 || c == 0x201D;
}

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// Characters kept when the word before a mark is trimmed for the abbreviation test.
bool is_word_core(char32_t c) {
  return c == '.' || text::is_alphanumeric(c);
}

// No-break spaces become spaces; zero-width characters and byte-order marks go.
std::string clean(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
      out += ' ';
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      auto c3 = static_cast<unsigned char>(s[i + 2]);
      if (c3 >= 0x8B && c3 <= 0x8D) {
        i += 2;
        continue;
      }
    }
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
        static_cast<unsigned char>(s[i + 2]) == 0xBF) {
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool starts_sentence(char32_t c) {
  return (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || (c >= 0x80 && text::is_uppercase(c));
}

// What the scan knows of the text before the current position, kept up to date character by
// character so that every test at a mark costs constant time.
struct ScanState {
  std::optional<char32_t> prev_nonspace;
  size_t word_core_start = std::string_view::npos;  // first core character since the last space
  size_t word_core_end = 0;                         // end of the last core character

  void pass(char32_t c, size_t here, size_t next) {
    if (text::is_white_space(c)) {
      word_core_start = std::string_view::npos;
      return;
    }
    prev_nonspace = c;
    if (is_word_core(c)) {
      if (word_core_start == std::string_view::npos) {
        word_core_start = here;
      }
      word_core_end = next;
    }
  }

  // True when the word that the mark closes, trimmed to its letters, digits and full stops and
  // lower-cased, is an abbreviation.
  bool word_is_abbreviation(std::string_view s) const {
    if (word_core_start == std::string_view::npos) {
      return false;
    }
    std::string_view core = s.substr(word_core_start, word_core_end - word_core_start);
    if (core.size() > 4 * k_longest_abbreviation || text::char_count(core) > k_longest_abbreviation) {
      return false;
    }
    std::string lower = text::to_lower(core);
    for (std::string_view a : k_abbreviations) {
      if (lower == a) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace

std::optional<NonSpace> next_nonspace_char(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    size_t here = pos;
    char32_t c = text::decode_at(s, pos);
    if (!text::is_white_space(c)) {
      return NonSpace{here, c};
    }
  }
  return std::nullopt;
}

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> out;
  for_each_sentence(text, [&](std::string_view sentence) {
    out.emplace_back(sentence);
    return true;
  });
  return out;
}

void for_each_sentence(std::string_view input, const std::function<bool(std::string_view)>& f) {
  const std::string cleaned = clean(input);
  const std::string_view s = text::trim_ws(cleaned);
  bool go_on = true;
  // Hands a trimmed piece on unless it is empty; false once the caller wants no more.
  auto add = [&](std::string_view piece) {
    piece = text::trim_ws(piece);
    if (!piece.empty()) {
      go_on = f(piece);
    }
  };

  ScanState state;
  size_t start = 0;
  size_t pos = 0;
  while (pos < s.size() && go_on) {
    const size_t here = pos;
    const char32_t c = text::decode_at(s, pos);
    if (!is_mark(c)) {
      state.pass(c, here, pos);
      continue;
    }
    auto following = next_nonspace_char(s, pos);
    bool boundary = false;
    size_t end = pos;
    std::optional<NonSpace> next_start;
    const bool between_digits = state.prev_nonspace && following && is_ascii_digit(*state.prev_nonspace) &&
                                is_ascii_digit(following->ch);
    if (!between_digits && !state.word_is_abbreviation(s)) {
      while (end < s.size()) {
        size_t after = end;
        if (!is_closing(text::decode_at(s, after))) {
          break;
        }
        end = after;
      }
      next_start = next_nonspace_char(s, end);
      boundary = !next_start || starts_sentence(next_start->ch) ||
                 s.substr(end, next_start->pos - end).find('\n') != std::string_view::npos;
    }
    if (!boundary) {
      state.pass(c, here, pos);
      continue;
    }
    add(s.substr(start, end - start));
    const size_t resume = next_start ? next_start->pos : s.size();
    // The mark, its closing characters and the white space after them are passed over.
    for (size_t p = here; p < resume;) {
      size_t at = p;
      char32_t skipped = text::decode_at(s, p);
      state.pass(skipped, at, p);
    }
    start = resume;
    pos = resume;
  }
  if (go_on) {
    add(s.substr(start));
  }
}

}  // namespace vt::summarizer
