/*
 * Builds a short summary of a Chinese article. A ready summary section wins outright; otherwise
 * noise, title, byline, menu and non-content lines are stripped, leading pieces are picked, and
 * further sentences fill up to the minimum. The pieces are joined without spaces, a leading title
 * or menu sentence is dropped, and the result is cut to the size limit.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/text.hpp"

#include <fmt/ranges.h>

#include <unordered_set>

namespace vt::summarizer {
namespace {

bool is_cjk_sentence_end(char32_t c) {
  return c == '.' || c == '!' || c == '?' || c == 0x3002 || c == 0xFF01 || c == 0xFF1F;
}

// The block up to and including its first sentence end, else its first line.
std::string_view first_piece(std::string_view block) {
  size_t pos = 0;
  while (pos < block.size()) {
    char32_t c = text::decode_at(block, pos);
    if (is_cjk_sentence_end(c)) {
      // `decode_at` has already moved `pos` past the mark, so the piece includes it.
      return text::trim_ws(block.substr(0, pos));
    }
  }
  return text::trim_ws(block.substr(0, block.find('\n')));
}

}  // namespace

std::vector<std::string> collect_cjk_sentences(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  size_t pos = 0;
  auto add = [&](std::string_view piece) {
    piece = text::trim_ws(piece);
    if (!piece.empty()) {
      out.emplace_back(piece);
    }
  };
  while (pos < s.size()) {
    char32_t c = text::decode_at(s, pos);
    if (is_cjk_sentence_end(c)) {
      add(s.substr(start, pos - start));
      start = pos;
    }
  }
  // Text after the last mark counts as a sentence too: "甲。乙" gives "甲。" and "乙".
  add(s.substr(start));
  return out;
}

std::string summarize_cjk_article(std::string_view title_in, std::string_view text_in,
                                  const SummaryLimits& limits) {
  if (auto section = extract_summary_section(text_in)) {
    // Returned as it is: none of `limits` is applied on this path.
    return *section;
  }
  const std::string body = strip_title_byline_date(title_in, drop_noise_lines(text_in));

  // These are views into `body`, which must outlive them until the join copies the text.
  std::vector<std::string_view> kept;
  for (std::string_view raw : text::split_lines(body)) {
    std::string_view line = text::trim_ws(raw);
    if (!line.empty() && !is_cjk_portal_menu_word(line) && is_cjk_content_line(line)) {
      kept.push_back(line);
    }
  }
  const std::string filtered = fmt::format("{}", fmt::join(kept, "\n"));

  std::vector<std::string> picked;
  for (std::string_view part : detail::split_on(filtered, "\n\n")) {
    if (picked.size() >= limits.max_sentences) {
      break;
    }
    std::string_view piece = first_piece(text::trim_ws(part));
    if (!piece.empty()) {
      picked.emplace_back(piece);
    }
  }
  if (picked.size() < limits.min_sentences) {
    // The full text is split again from its start, so sentences already picked come up once more.
    // Seeding `seen` with them prevents repeats, and keys without white space make copies that
    // differ only in spacing equal.
    std::unordered_set<std::string> seen;
    for (const std::string& p : picked) {
      seen.insert(detail::without_white_space(p));
    }
    // Sentences are added in text order and only up to `min_sentences`; `max_sentences` bounds the
    // picking above.
    for (std::string& s : collect_cjk_sentences(filtered)) {
      if (picked.size() >= limits.min_sentences) {
        break;
      }
      if (seen.insert(detail::without_white_space(s)).second) {
        picked.push_back(std::move(s));
      }
    }
  }
  std::string joined = fmt::format("{}", fmt::join(picked, ""));

  const std::vector<std::string> sentences = collect_cjk_sentences(joined);
  // At least two sentences are required, so dropping the first can't leave the summary empty.
  if (sentences.size() >= 2) {
    const std::string_view title = text::trim_ws(title_in);
    const std::string& first = sentences.front();
    if ((!title.empty() && detail::contains(first, title)) || is_cjk_portal_menu_word(first)) {
      joined = fmt::format("{}", fmt::join(sentences.begin() + 1, sentences.end(), ""));
    }
  }
  return std::string(text::trim_ws(text::cut_at_boundary(joined, limits.max_chars)));
}

}  // namespace vt::summarizer
