#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt::summarizer {

// The limits of one summary; every caller passes k_summary_limits.
struct SummaryLimits {
  size_t max_sentences = 8;
  size_t min_sentences = 5;
  size_t max_chars = 1800;  // bytes
};

inline constexpr SummaryLimits k_summary_limits{8, 5, 1800};

// The extractive summary of an article: the text's own summary section when it has one, else
// the first sentences of its paragraphs (topped up from the whole body), without the first of
// them, at most `max_chars` bytes cut on a character boundary, trimmed. Empty when the text
// yields no sentence; never fails.
std::string summarize_article(std::string_view title, std::string_view text, const SummaryLimits& limits);

// The one-sentence section after the text's first heading line ("executive summary",
// "summary", "overview", ...), at most 1000 bytes; nothing when the first heading line gives
// no usable section.
std::optional<std::string> extract_summary_section(std::string_view text);

// The text without bylines, dates, share buttons and other short chrome lines; kept lines
// joined by "\n", paragraphs by "\n\n", trimmed.
std::string drop_noise_lines(std::string_view text);

// The text without a leading copy of the title, a leading byline and a leading date, trimmed.
std::string strip_title_byline_date(std::string_view title, std::string_view text);

}  // namespace vt::summarizer
