#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::summarizer {

// The readable text of an article page: its content blocks, de-duplicated, without leading
// chrome, joined by blank lines. Empty when the page yields nothing usable; never fails.
std::string html_to_article_text(std::string_view html);

// The page's executive-summary section (or, without one, its takeaway section) read from the
// raw markup, as one paragraph of at most 1200 bytes. Nothing when the page has neither.
std::optional<std::string> html_blocks_to_text(std::string_view html);

// The key under which two texts count as the same: trimmed, lower-cased, words joined by one
// space.
std::string line_dedup_key(std::string_view text);

// One line trimmed, its runs of space, tab and carriage return made one space, trimmed again.
std::string collapse_line_spaces(std::string_view line);

}  // namespace vt::summarizer
