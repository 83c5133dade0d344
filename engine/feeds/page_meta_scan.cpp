#include "engine/feeds/page_meta_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt::feeds {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view k_meta_open = "<meta";
constexpr std::string_view k_content = "content=";

bool is_quote(char c) {
  return c == '"' || c == '\'';
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The first byte at or after `pos` that is not ASCII; pages are mostly ASCII.
size_t skip_ascii(std::string_view s, size_t pos) {
#if defined(__SSE2__)
  for (; pos + 16 <= s.size(); pos += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
    if (_mm_movemask_epi8(chunk) != 0) {
      break;
    }
  }
#endif
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) {
    ++pos;
  }
  return pos;
}

// The next "<meta" at or after `from`. '<' is everywhere in HTML, so sixteen positions at a
// time are tested for "<m" before the rest is compared.
size_t find_meta_open(std::string_view s, size_t from) {
  size_t pos = from;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i m = _mm_set1_epi8('m');
  for (; pos + 17 <= s.size(); pos += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos + 1));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lt), _mm_cmpeq_epi8(next, m))));
    for (; hits != 0; hits &= hits - 1) {
      size_t at = pos + static_cast<size_t>(std::countr_zero(hits));
      if (s.compare(at, k_meta_open.size(), k_meta_open) == 0) {
        return at;
      }
    }
  }
#endif
  return s.find(k_meta_open, pos);
}

// Length of the well-formed UTF-8 character at `pos` (no overlongs, surrogates or code points
// past U+10FFFF), or 0 when the byte there starts none.
size_t utf8_length_at(std::string_view s, size_t pos) {
  auto at = [&](size_t i) { return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0; };
  unsigned char b = at(0);
  if (b < 0x80) {
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    return is_continuation(at(1)) ? 2 : 0;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) && is_continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

size_t written_length(const MetaAttribute& a) {
  return a.attribute.size() + a.value.size() + 2;
}

// Whether the attribute, a quote, the value and a quote are written at `pos`.
bool attribute_at(std::string_view s, size_t pos, const MetaAttribute& a) {
  if (s.size() - pos < written_length(a)) {
    return false;
  }
  size_t v = pos + a.attribute.size() + 1;
  return s.compare(pos, a.attribute.size(), a.attribute) == 0 && is_quote(s[v - 1]) &&
         s.compare(v, a.value.size(), a.value) == 0 && is_quote(s[v + a.value.size()]);
}

// Reads one stretch of valid UTF-8, filling the answers still open. Nothing of a match but
// the value may cross a '>', so each '>'-free run is settled on its own, left to right. In a
// run only three places matter: its first "<meta"; the first attribute at least one byte
// after it (if a later one fits, this one does); and the run's last content="..." with a
// non-empty value closed by a quote, which must begin at least one byte after that attribute.
// Greedy backtracking settles on exactly that content.
void scan_valid_stretch(std::string_view s, std::span<const MetaAttribute> wanted,
                        std::vector<std::optional<std::string_view>>& found) {
  // The first quote at or after the last position asked about; asked positions only grow.
  size_t quote = 0;
  auto next_quote = [&](size_t from) {
    quote = std::max(quote, from);
    while (quote < s.size() && !is_quote(s[quote])) {
      ++quote;
    }
    return quote;
  };

  // Every search starts where a run starts, so the "<meta" it finds is the first of its run.
  size_t run_start = 0;
  while (run_start < s.size()) {
    size_t meta = find_meta_open(s, run_start);
    if (meta == npos) {
      return;
    }
    size_t run_end = std::min(s.find('>', meta), s.size());
    std::string_view run = s.substr(0, run_end);

    std::optional<size_t> last_content;
    std::string_view last_value;
    auto find_last_content = [&] {
      last_content = npos;
      for (size_t k = run.find(k_content, meta); k != npos; k = run.find(k_content, k + 1)) {
        size_t v = k + k_content.size() + 1;
        // The quote after "content=" is not '>', so it lies in the run; the value may not.
        if (v >= s.size() || !is_quote(s[v - 1]) || is_quote(s[v])) {
          continue;
        }
        size_t close = next_quote(v);
        if (close < s.size()) {
          last_content = k;
          last_value = s.substr(v, close - v);
        }
      }
    };

    bool open = false;
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (found[i]) {
        continue;
      }
      const MetaAttribute& a = wanted[i];
      size_t attr = run.find(a.attribute, meta + k_meta_open.size() + 1);
      while (attr != npos && !attribute_at(run, attr, a)) {
        attr = run.find(a.attribute, attr + 1);
      }
      if (attr != npos) {
        if (!last_content) {
          find_last_content();
        }
        if (*last_content != npos && *last_content > attr + written_length(a)) {
          found[i] = last_value;
        }
      }
      open = open || !found[i];
    }
    if (!open) {
      return;
    }
    run_start = run_end + 1;
  }
}

}  // namespace

std::vector<std::optional<std::string_view>> find_meta_contents(std::string_view html,
                                                                std::span<const MetaAttribute> wanted) {
  std::vector<std::optional<std::string_view>> found(wanted.size());
  // A match never takes in a byte that is not valid UTF-8, so each valid stretch is read alone.
  size_t start = 0;
  size_t pos = 0;
  while (pos <= html.size()) {
    pos = skip_ascii(html, pos);
    size_t len = pos < html.size() ? utf8_length_at(html, pos) : 0;
    if (len > 0) {
      pos += len;
      continue;
    }
    if (pos > start) {
      scan_valid_stretch(html.substr(start, pos - start), wanted, found);
      if (std::all_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); })) {
        break;
      }
    }
    start = ++pos;
  }
  return found;
}

}  // namespace vt::feeds
