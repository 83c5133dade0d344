/*
 * Holds the text steps on which the summarizers and page cleaners are built. Page markup takes the
 * longest path: markup_to_text strips it, markup_paragraphs normalises its lines and hands them to
 * paragraphs_of, unique_paragraphs filters the outcome and lead_and_followers picks the final
 * excerpt. The functions keep no state between calls.
 */
#include "engine/summarizer/text_parts.hpp"

#include "engine/html/markup_scan.hpp"
#include "shared/text.hpp"

#include <unordered_set>

namespace vt::summarizer::detail {

std::string replace_nbsp(std::string_view s) {
  return html::replace_literal(s, k_nbsp, " ");
}

// Yields at least one piece and keeps empty ones: "a\n\nb" split on "\n" gives "a", "" and "b".
// The pieces are views, so the text behind `s` must outlive them. `sep` must not be empty, or
// `pos` would never advance.
std::vector<std::string_view> split_on(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(sep, pos);
    if (hit == std::string_view::npos) {
      parts.push_back(s.substr(pos));
      return parts;
    }
    parts.push_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
}

std::string collapse_space_runs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_run = false;
  for (char c : s) {
    // A line break is not part of a run and ends it, so "a \t\n b" becomes "a \n b" and the line
    // structure is kept.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!in_run) {
        out += ' ';
        in_run = true;
      }
      continue;
    }
    in_run = false;
    out += c;
  }
  return out;
}

std::vector<std::string> paragraphs_of(const std::vector<std::string>& lines) {
  std::vector<std::string> paragraphs;
  std::string open;
  bool any = false;
  for (const std::string& line : lines) {
    // Only a truly empty line separates paragraphs; one holding just spaces would be joined in, so
    // callers normalise their lines first.
    if (line.empty()) {
      if (any) {
        paragraphs.push_back(std::move(open));
        // A moved-from string has unspecified content, so it is cleared before the next paragraph
        // is built in it.
        open.clear();
        any = false;
      }
      continue;
    }
    if (any) {
      open += ' ';
    }
    open += line;
    any = true;
  }
  // The last paragraph may have no empty line after it to close it.
  if (any) {
    paragraphs.push_back(std::move(open));
  }
  return paragraphs;
}

std::string without_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t here = pos;
    char32_t cp = text::decode_at(s, pos);
    if (!text::is_white_space(cp)) {
      out.append(s.substr(here, pos - here));
    }
  }
  return out;
}

size_t count_letters(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      // Setting bit 0x20 folds upper case onto lower case: "A" (0x41) becomes 0x61 and counts,
      // while "@" (0x40) becomes 0x60, just below "a".
      n += ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? 1 : 0;
      ++pos;
      continue;
    }
    size_t here = pos;
    char32_t cp = text::decode_at(s, pos);
    // An invalid byte decodes as U+FFFD, which is no letter.
    n += (text::is_alphabetic(cp) && !(cp == 0xFFFD && pos == here + 1)) ? 1 : 0;
  }
  return n;
}

bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (contains(s, n)) {
      return true;
    }
  }
  return false;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (s.starts_with(p)) {
      return true;
    }
  }
  return false;
}

size_t count_present(std::string_view s, std::initializer_list<std::string_view> words) {
  size_t n = 0;
  for (std::string_view w : words) {
    // A substring test, so "bot" is present in "botnet".
    n += contains(s, w) ? 1 : 0;
  }
  return n;
}

size_t ifind_ascii(std::string_view s, std::string_view needle) {
  if (needle.empty()) {
    return 0;
  }
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  const char first = lower(needle[0]);
  // Written as a sum because s.size() - needle.size() would wrap around when the needle is the
  // longer one.
  for (size_t i = 0; i + needle.size() <= s.size(); ++i) {
    if (lower(s[i]) != first) {
      continue;
    }
    size_t k = 1;
    while (k < needle.size() && lower(s[i + k]) == lower(needle[k])) {
      ++k;
    }
    if (k == needle.size()) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string markup_to_text(std::string_view page, Comments comments) {
  std::string s = html::break_block_tags(replace_nbsp(page));
  // Script and style elements must go before the general tag pass, which would remove just their
  // tags and leave the code behind as text. The same holds for comments that contain a ">".
  s = html::replace_element_blocks(s, "<script", "</script>", " ");
  s = html::replace_element_blocks(s, "<style", "</style>", " ");
  if (comments == Comments::removed) {
    s = html::replace_delimited(s, "<!--", "-->", " ");
  }
  return html::replace_tags(s, " ");
}

std::vector<std::string> markup_paragraphs(std::string_view page, std::string (*normalise)(std::string_view),
                                           Comments comments) {
  const std::string plain = markup_to_text(page, comments);
  std::vector<std::string> lines;
  for (std::string_view raw : text::split_lines(plain)) {
    // A line that `normalise` turns into an empty string acts as a paragraph break, not merely as
    // a missing line.
    lines.push_back(normalise(raw));
  }
  return paragraphs_of(lines);
}

std::vector<std::string> unique_paragraphs(const std::vector<std::string>& paragraphs,
                                           const std::function<bool(std::string_view)>& drop) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : paragraphs) {
    std::string_view p = text::trim_ws(raw);
    if (p.empty() || drop(p)) {
      continue;
    }
    // Compared in lower case but kept in its own spelling; the first occurrence wins, and order is
    // preserved.
    if (seen.insert(text::to_lower(p)).second) {
      kept.emplace_back(p);
    }
  }
  return kept;
}

std::string lead_and_followers(const std::vector<std::string>& kept, size_t first) {
  constexpr size_t k_room_below = 1800;
  constexpr size_t k_followers = 2;
  // `first` must be a valid index, so `kept` must not be empty. The size is checked before each
  // addition: at 1799 bytes one more whole paragraph still goes in.
  std::string out = kept[first];
  for (size_t i = first + 1; i < kept.size() && i <= first + k_followers && out.size() < k_room_below; ++i) {
    out += "\n\n";
    out += kept[i];
  }
  return out;
}

}  // namespace vt::summarizer::detail
