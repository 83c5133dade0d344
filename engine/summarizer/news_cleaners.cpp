/*
 * Strips page furniture from a stored news page or blog post and leaves the article lines, joined
 * by single line breaks. Both public functions work line by line on views into the caller's text
 * and build a new string at the end. The news cleaner makes two passes: the first finds the
 * author, and the second needs that name to drop lines that repeat it. The blog cleaner instead
 * walks one index past title, date and author lines in that fixed order and keeps the non-blank
 * rest.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <fmt/ranges.h>

#include <array>

namespace vt::summarizer {
namespace {

constexpr size_t k_label_max_words = 3;
constexpr size_t k_author_name_max_bytes = 80;
constexpr size_t k_author_name_max_words = 4;

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  text::for_each_word(s, [&](std::string_view w) { words.push_back(w); });
  return words;
}

bool has_upper(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (text::is_uppercase(text::decode_at(s, pos))) {
      return true;
    }
  }
  return false;
}

// True when the author stands in the line at least twice as a whole group of words, the
// line's words cut into consecutive groups as long as the author's name.
bool repeats_author(std::string_view line, std::string_view author, size_t author_words) {
  // A zero step would keep the loop below from ever advancing.
  if (author_words == 0) {
    return false;
  }
  std::vector<std::string_view> words = words_of(line);
  size_t hits = 0;
  // Groups start at word 0 and do not overlap: for the two-word author "Ann Lee", the line "Ann
  // Lee Ann Lee" gives two equal groups and is a hit, while "By Ann Lee Ann Lee" is cut into "By
  // Ann", "Lee Ann" and "Lee" and is not.
  for (size_t i = 0; i < words.size(); i += author_words) {
    size_t end = std::min(words.size(), i + author_words);
    std::string group = fmt::format("{}", fmt::join(words.begin() + static_cast<std::ptrdiff_t>(i),
                                                    words.begin() + static_cast<std::ptrdiff_t>(end), " "));
    hits += group == author ? 1 : 0;
  }
  return hits >= 2;
}

// ASCII digits in the shape YYYY-MM-DD.
bool is_iso_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') {
    return false;
  }
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') {
      return false;
    }
  }
  return true;
}

bool is_name_word(std::string_view word) {
  size_t pos = 0;
  if (!text::is_uppercase(text::decode_at(word, pos))) {
    return false;
  }
  while (pos < word.size()) {
    auto c = static_cast<unsigned char>(word[pos]);
    if (c < 0x80) {
      // Setting bit 0x20 folds ASCII capitals to lower case, so one range covers both. Capitals
      // inside a word and hyphens pass, as in "Jean-Luc"; digits and apostrophes do not.
      if (!(((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-')) {
        return false;
      }
      ++pos;
      continue;
    }
    size_t here = pos;
    char32_t cp = text::decode_at(word, pos);
    if (!text::is_alphabetic(cp) || (cp == 0xFFFD && pos == here + 1)) {
      return false;
    }
  }
  return true;
}

// An author line of the blog header: one to four capitalised words, "By " allowed in front.
bool is_blog_author_line(std::string_view line) {
  std::string_view name = text::trim_ws(line);
  if (name.starts_with("By ")) {
    name.remove_prefix(3);
  }
  if (name.empty() || name.size() > k_author_name_max_bytes ||
      name.find_first_of(":,.") != std::string_view::npos) {
    return false;
  }
  std::vector<std::string_view> words = words_of(name);
  if (words.empty() || words.size() > k_author_name_max_words) {
    return false;
  }
  for (std::string_view w : words) {
    if (!is_name_word(w)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string clean_news_page(std::string_view content) {
  static const Regex name_line = Regex::fixed(R"(^[A-Z][a-z]+(?:\s+[A-Z][a-z]+){0,3}\s*$)");
  static const Regex by_line = Regex::fixed(R"((?i)^\s*by\s*$)");
  static const Regex share_line = Regex::fixed(R"((?i)^\s*(facebook|linkedin|twitter|copy link)\s*$)");

  std::string_view page = content;
  size_t cut = page.size();
  for (std::string_view marker : {"More Like This", "Top Stories", "Related Stories", "Read More"}) {
    // find gives npos, the largest size_t, for an absent marker, so the minimum leaves the cut at
    // the earliest marker present or at the page end.
    cut = std::min(cut, page.find(marker));
  }
  page = page.substr(0, cut);
  const std::vector<std::string_view> lines = text::split_lines(page);

  std::optional<std::string_view> author;
  bool after_by = false;
  // The author is the first non-blank line after a line holding just "by"; blank lines between the
  // two leave after_by set.
  for (std::string_view raw : lines) {
    std::string_view line = text::trim_ws(raw);
    if (line.empty()) {
      continue;
    }
    if (after_by) {
      author = line;
      break;
    }
    after_by = by_line.is_match(line);
  }
  const size_t author_words = author ? text::word_count(*author) : 0;

  std::vector<std::string_view> kept;
  for (std::string_view raw : lines) {
    std::string_view line = text::trim_ws(raw);
    // The author tests catch what name_line misses, such as names with accents or an apostrophe.
    // Of the short labels, "min read" goes, while "Read this now" stays because of its capital.
    if (line.empty() || name_line.is_match(line) || by_line.is_match(line) ||
        (author && (text::iequals_ascii(line, *author) || repeats_author(line, *author, author_words))) ||
        share_line.is_match(line) || (text::word_count(line) <= k_label_max_words && !has_upper(line))) {
      continue;
    }
    // The comparison is with the last line kept, so a repeat is dropped even across removed lines,
    // but A, B, A stays whole.
    if (kept.empty() || kept.back() != line) {
      kept.push_back(line);
    }
  }
  return fmt::format("{}", fmt::join(kept, "\n"));
}

std::string skip_blog_header_lines(std::string_view content, std::string_view title_in) {
  std::vector<std::string_view> lines = detail::split_on(content, "\n");
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && text::is_blank(lines[first])) {
    ++first;
  }
  while (last > first && text::is_blank(lines[last - 1])) {
    --last;
  }
  if (first == last) {
    return {};
  }

  size_t pos = first;
  const std::string_view title = text::trim_ws(title_in);
  if (!title.empty()) {
    for (size_t i = first; i < last; ++i) {
      if (text::trim_ws(lines[i]) == title) {
        pos = i + 1;
        break;
      }
    }
  }
  while (pos < last && text::is_blank(lines[pos])) {
    ++pos;
  }
  if (pos < last && is_iso_date(text::trim_ws(lines[pos]))) {
    ++pos;
  }
  // Takes any number of author lines and stops at the first other text: "Ann Lee" is passed over,
  // "How it works" is not, since "it" has no capital.
  while (pos < last && (text::is_blank(lines[pos]) || is_blog_author_line(lines[pos]))) {
    ++pos;
  }

  std::vector<std::string_view> body;
  for (size_t i = pos; i < last; ++i) {
    std::string_view line = text::trim_ws(lines[i]);
    if (!line.empty()) {
      body.push_back(line);
    }
  }
  return std::string(text::trim_ws(fmt::format("{}", fmt::join(body, "\n"))));
}

}  // namespace vt::summarizer
