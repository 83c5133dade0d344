#include "engine/rules/rule_text.hpp"

#include "engine/ioc/scan.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <unordered_set>

namespace vt::rules {

namespace {

using ioc::scan::skip_spaces;

bool ascii_word_at(std::string_view s, size_t pos, std::string_view word, bool caseless) {
  if (pos + word.size() > s.size()) {
    return false;
  }
  std::string_view got = s.substr(pos, word.size());
  return caseless ? text::iequals_ascii(got, word) : got == word;
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

size_t skip_word_chars(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    size_t len = 1;
    if (!ioc::scan::is_word_char(ioc::scan::decode_char(s, pos, len))) {
      break;
    }
    pos += len;
  }
  return pos;
}

// "rule" \s+ [A-Za-z_]\w* at `q`: the name's span, or nothing.
std::optional<std::pair<size_t, size_t>> rule_keyword_at(std::string_view s, size_t q, bool caseless) {
  if (!ascii_word_at(s, q, "rule", caseless)) {
    return std::nullopt;
  }
  size_t r = skip_spaces(s, q + 4);
  if (r == q + 4 || r >= s.size()) {
    return std::nullopt;
  }
  if (is_name_start(s[r])) {
    return std::pair{r, skip_word_chars(s, r + 1)};
  }
  // Ignoring case, [A-Za-z] also takes the Kelvin sign and the long s.
  if (caseless && (s.substr(r, 3) == "\xE2\x84\xAA" || s.substr(r, 2) == "\xC5\xBF")) {
    return std::pair{r, skip_word_chars(s, r)};
  }
  return std::nullopt;
}

// The YARA pattern after its ^\s* at `k`.
std::optional<std::pair<size_t, size_t>> yara_keyword_at(std::string_view s, size_t k, bool caseless) {
  for (std::string_view prefix : {std::string_view("private"), std::string_view("global")}) {
    if (ascii_word_at(s, k, prefix, caseless)) {
      size_t q = skip_spaces(s, k + prefix.size());
      if (q > k + prefix.size()) {
        if (auto m = rule_keyword_at(s, q, caseless)) {
          return m;
        }
      }
    }
  }
  return rule_keyword_at(s, k, caseless);
}

// The first line start after position `pos`, or npos.
size_t next_line_start(std::string_view s, size_t pos) {
  size_t lf = s.find('\n', pos);
  return lf == std::string_view::npos ? std::string_view::npos : lf + 1;
}

// Scans line starts for a pattern of the form ^\s*X. `at(k)` tries X at the first non-space
// position and returns where its match ends (npos for no match); every line start whose
// leading spaces reach the same k fails the same way, so the scan goes on after k.
template <typename F>
void for_each_line_start_match(std::string_view s, F&& at) {
  size_t p = 0;
  while (p != std::string_view::npos && p <= s.size()) {
    size_t k = skip_spaces(s, p);
    size_t end = at(p, k);
    p = next_line_start(s, end == std::string_view::npos ? k : end);
  }
}

}  // namespace

std::string normalize_newlines(std::string_view in) {
  std::string unified;
  unified.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      unified.push_back('\n');
      if (i + 1 < in.size() && in[i + 1] == '\n') {
        ++i;
      }
    } else {
      unified.push_back(in[i]);
    }
  }
  std::string out;
  out.reserve(unified.size());
  size_t start = 0;
  while (start < unified.size()) {
    size_t lf = unified.find('\n', start);
    size_t end = lf == std::string::npos ? unified.size() : lf;
    out.append(text::trim_ws_end(std::string_view(unified).substr(start, end - start)));
    out.push_back('\n');
    if (lf == std::string::npos) {
      break;
    }
    start = lf + 1;
  }
  return std::string(text::trim_ws(out));
}

void sort_unique(std::vector<std::string>& texts) {
  std::vector<bool> keep(texts.size(), false);
  {
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < texts.size(); ++i) {
      keep[i] = seen.insert(texts[i]).second;
    }
  }
  std::vector<std::string> unique;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (keep[i]) {
      unique.push_back(std::move(texts[i]));
    }
  }
  std::sort(unique.begin(), unique.end());
  texts = std::move(unique);
}

std::vector<YaraStart> yara_starts(std::string_view s, bool caseless) {
  std::vector<YaraStart> out;
  for_each_line_start_match(s, [&](size_t p, size_t k) {
    auto m = yara_keyword_at(s, k, caseless);
    if (!m) {
      return std::string_view::npos;
    }
    out.push_back({p, s.substr(m->first, m->second - m->first)});
    return m->second;
  });
  return out;
}

std::optional<std::string_view> yara_name(std::string_view s) {
  std::optional<std::string_view> name;
  for_each_line_start_match(s, [&](size_t, size_t k) {
    if (name) {
      return s.size();  // found: stop at the end
    }
    auto m = yara_keyword_at(s, k, false);
    if (!m) {
      return std::string_view::npos;
    }
    name = s.substr(m->first, m->second - m->first);
    return s.size();
  });
  return name;
}

std::vector<size_t> sigma_title_starts(std::string_view s) {
  std::vector<size_t> out;
  for_each_line_start_match(s, [&](size_t p, size_t k) {
    if (!ascii_word_at(s, k, "title", true)) {
      return std::string_view::npos;
    }
    size_t c = skip_spaces(s, k + 5);
    if (c >= s.size() || s[c] != ':') {
      return std::string_view::npos;
    }
    size_t r = skip_spaces(s, c + 1);
    if (r < s.size()) {
      // `.+` takes the rest of that line.
      out.push_back(p);
      size_t lf = s.find('\n', r);
      return lf == std::string_view::npos ? s.size() : lf;
    }
    // The spaces run to the end: `.+` needs one of them that is not a line feed.
    for (size_t i = c + 1; i < s.size(); ++i) {
      if (s[i] != '\n') {
        out.push_back(p);
        return s.size();
      }
    }
    return s.size();
  });
  return out;
}

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// Whether `\s*$` (multi-line) matches at `x`: the spaces from x reach a line feed or the end.
bool dollar_after_spaces(std::string_view s, size_t x) {
  while (x < s.size()) {
    if (s[x] == '\n') {
      return true;
    }
    size_t len = 1;
    if (!ioc::scan::is_space_char(ioc::scan::decode_char(s, x, len))) {
      return false;
    }
    x += len;
  }
  return true;
}

// The start of the code point that ends at `pos` (pos > 0).
size_t prev_char_start(std::string_view s, size_t pos) {
  size_t b = pos - 1;
  while (b > 0 && pos - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) {
    --b;
  }
  return b;
}

// \s*["']?([^"'\n\r]+)["']?\s*$ after the colon at `a`, in the engine's backtracking order:
// the leading spaces longest first, then the group longest first. For one group start the
// outcome depends only on where the group's run ends (a shorter group would leave a
// non-space or the same closing character before `$`), so each start costs O(1) once the
// run end is known; run ends are carried from right to left.
std::optional<std::string_view> title_tail(std::string_view s, size_t a) {
  const size_t r = skip_spaces(s, a);
  auto group_char = [&](size_t x) { return x < s.size() && !is_quote(s[x]) && s[x] != '\n' && s[x] != '\r'; };
  auto run_end = [&](size_t x) {
    while (group_char(x)) {
      size_t len = 1;
      ioc::scan::decode_char(s, x, len);
      x += len;
    }
    return x;
  };
  // Many group starts share one run end; its answer is computed once.
  size_t cached_end = std::string_view::npos;
  bool cached_ok = false;
  auto try_group = [&](size_t g0, size_t m) -> std::optional<std::string_view> {
    if (m <= g0) {
      return std::nullopt;
    }
    if (m != cached_end) {
      cached_end = m;
      cached_ok = (m < s.size() && is_quote(s[m])) ? dollar_after_spaces(s, m + 1) : dollar_after_spaces(s, m);
    }
    if (!cached_ok) {
      return std::nullopt;
    }
    return s.substr(g0, m - g0);
  };
  // Leading spaces up to r: the group starts at r, or after a quote there.
  size_t g0 = (r < s.size() && is_quote(s[r])) ? r + 1 : r;
  if (auto g = try_group(g0, run_end(g0))) {
    return g;
  }
  // Shorter leading spaces: the group starts at a space character.
  size_t m = group_char(r) ? run_end(r) : r;
  size_t x = r;
  while (x > a) {
    x = prev_char_start(s, x);
    if (!group_char(x)) {
      m = x;  // a CR or LF ends every run that starts before it
      continue;
    }
    if (auto g = try_group(x, m)) {
      return g;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sigma_fallback_title(std::string_view s) {
  std::optional<std::string_view> found;
  for_each_line_start_match(s, [&](size_t, size_t k) {
    if (!ascii_word_at(s, k, "title", true)) {
      return std::string_view::npos;
    }
    size_t c = skip_spaces(s, k + 5);
    if (c >= s.size() || s[c] != ':') {
      return std::string_view::npos;
    }
    found = title_tail(s, c + 1);
    return found ? s.size() : std::string_view::npos;
  });
  return found;
}

std::vector<std::string_view> fenced_yaml_blocks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t p = s.find("```", pos);
    if (p == std::string_view::npos) {
      break;
    }
    size_t q = p + 3;
    if (s.substr(q, 4) == "yaml") {
      q += 4;
    } else if (s.substr(q, 3) == "yml") {
      q += 3;
    } else {
      pos = p + 1;
      continue;
    }
    size_t g0 = skip_spaces(s, q);
    size_t t = s.find("```", g0);
    if (t == std::string_view::npos) {
      pos = p + 1;
      continue;
    }
    // The lazy group stops where the spaces before the closing fence begin.
    size_t j = t;
    while (j > g0) {
      size_t b = j - 1;
      while (b > g0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) {
        --b;
      }
      size_t len = 0;
      char32_t cp = ioc::scan::decode_char(s, b, len);
      if (b + len != j || !ioc::scan::is_space_char(cp)) {
        break;
      }
      j = b;
    }
    out.push_back(s.substr(g0, j - g0));
    pos = t + 3;
  }
  return out;
}

}  // namespace vt::rules
