#include "engine/rules/rule_ioc_scan.hpp"

#include <cstddef>
#include <optional>

namespace vt::rules {

namespace {

using ioc::scan::Span;
using ioc::scan::word_at;
using ioc::scan::word_before;

constexpr size_t k_npos = static_cast<size_t>(-1);
constexpr char32_t k_kelvin = 0x212A;
constexpr char32_t k_long_s = 0x017F;

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// Caseless [a-z].
bool is_letter(char32_t c) {
  return is_ascii_letter(c) || c == k_kelvin || c == k_long_s;
}
// Caseless [a-z0-9].
bool is_alnum(char32_t c) {
  return is_letter(c) || is_ascii_digit(c);
}
// Caseless [a-z0-9\-], also [A-Z0-9.-] without the dot.
bool is_label(char32_t c) {
  return is_alnum(c) || c == '-';
}
// Caseless [A-Z0-9._%+-].
bool is_local(char32_t c) {
  return is_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
// Caseless [A-Z0-9.-].
bool is_domain(char32_t c) {
  return is_label(c) || c == '.';
}

// The character at `pos` and its length (an ill-formed byte is no character of any class).
char32_t char_at(std::string_view s, size_t pos, size_t& len) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  return ioc::scan::decode_char(s, pos, len);
}

// The end of the run of `in_class` characters that starts at `pos`, with at most `max_chars`
// characters (k_npos: no limit); `count` gets the number taken.
template <typename F>
size_t run_end(std::string_view s, size_t pos, F&& in_class, size_t max_chars, size_t& count) {
  count = 0;
  while (pos < s.size() && count < max_chars) {
    size_t len = 1;
    if (!in_class(char_at(s, pos, len))) {
      break;
    }
    pos += len;
    ++count;
  }
  return pos;
}

// [a-z]{2,}\b at `pos`: the letters are taken greedily and a shorter run would end before a
// letter, so only the whole run can meet the boundary. Its end, or k_npos.
size_t letters_then_boundary(std::string_view s, size_t pos) {
  size_t count = 0;
  size_t end = run_end(s, pos, is_letter, k_npos, count);
  return count >= 2 && !word_at(s, end) ? end : k_npos;
}

struct Attempt {
  size_t end = k_npos;     // the match end, k_npos when there is no match here
  size_t resume = k_npos;  // where the next start can be, when there is none
};

// The domain pattern after its leading \b at `p`. Each repetition is a whole run of label
// characters (no dot can be inside one) of at most 63 characters, then a dot; the greedy +
// keeps the most repetitions after which the letter tail meets its boundary.
Attempt match_domain(std::string_view s, size_t p) {
  size_t q = p;
  size_t best = k_npos;
  bool any = false;
  while (q < s.size()) {
    size_t len = 1;
    if (!is_alnum(char_at(s, q, len))) {
      break;
    }
    size_t count = 0;
    size_t label_end = run_end(s, q, is_label, 64, count);
    if (count > 63 || label_end >= s.size() || s[label_end] != '.') {
      break;
    }
    any = true;
    q = label_end + 1;
    if (size_t tail = letters_then_boundary(s, q); tail != k_npos) {
      best = tail;
    }
  }
  if (best != k_npos) {
    return {best, k_npos};
  }
  // Every later start up to the label that ended the repetitions ends the same way: its
  // repetitions are a tail of these and meet the same letter tails.
  if (any) {
    return {k_npos, q};
  }
  size_t len = 1;
  char_at(s, p, len);
  return {k_npos, p + len};
}

// The email domain after its "@" at `at`: [A-Z0-9.-]+ greedy, then the last dot (with one
// character or more before it) whose letter tail meets its boundary.
size_t match_email_domain(std::string_view s, size_t at) {
  size_t start = at + 1;
  size_t count = 0;
  size_t end = run_end(s, start, is_domain, k_npos, count);
  // The characters of the run are ASCII or the two caseless letters, none of which holds a
  // '.' byte, so dots are found bytewise.
  for (size_t j = end; j > start + 1;) {
    --j;
    if (s[j] == '.') {
      if (size_t tail = letters_then_boundary(s, j + 1); tail != k_npos) {
        return tail;
      }
    }
  }
  return k_npos;
}

// Walks the starts of `text`: positions whose character passes `first` and where \b holds,
// calling `attempt` on each until it gives a match or a place to go on from.
template <typename First, typename Try>
std::vector<Span> scan_starts(std::string_view text, First&& first, Try&& attempt) {
  std::vector<Span> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = 1;
    char32_t c = char_at(text, pos, len);
    if (!first(c) || word_at(text, pos) == word_before(text, pos)) {
      pos += len;
      continue;
    }
    Attempt a = attempt(pos);
    if (a.end != k_npos) {
      out.emplace_back(pos, a.end);
      pos = a.end;
    } else {
      pos = a.resume;
    }
  }
  return out;
}

}  // namespace

std::vector<Span> domain_matches(std::string_view text) {
  return scan_starts(text, is_alnum, [&](size_t p) { return match_domain(text, p); });
}

std::vector<Span> email_matches(std::string_view text) {
  std::optional<std::pair<size_t, size_t>> last_at;  // ("@" position, domain end) already tried
  return scan_starts(text, is_local, [&](size_t p) {
    size_t count = 0;
    size_t e = run_end(text, p, is_local, k_npos, count);
    // Every start inside the run ends at the same place, so the run is decided once.
    if (e >= text.size() || text[e] != '@') {
      return Attempt{k_npos, e};
    }
    if (!last_at || last_at->first != e) {
      last_at = std::pair{e, match_email_domain(text, e)};
    }
    return last_at->second != k_npos ? Attempt{last_at->second, k_npos} : Attempt{k_npos, e + 1};
  });
}

}  // namespace vt::rules
