#pragma once

// Regex-free scans over raw markup, for the extractors that read HTML without parsing it.
// Each gives the same matches as the regular expression named beside it (with ASCII case
// folding for the tag names), in linear time: the regular expressions re-scan the rest of the
// text from every unclosed "<script" or "<p", which is quadratic on hostile pages.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::html {

// Every occurrence of `from` replaced by `to` (exact, case-sensitive).
std::string replace_literal(std::string_view s, std::string_view from, std::string_view to);

// Every occurrence of the common block tags ("<p>", "</p>", "<div>", "</div>", "<section>",
// "</section>", "</li>", "<br>", "<br/>", "<br />" and "</h1>" to "</h4>"; exact,
// case-sensitive) replaced by a blank line, so that the raw-markup readers see blocks as
// paragraphs.
std::string break_block_tags(std::string_view s);

// One match of "(?is)<open[^>]*>(.*?)</close>": byte offsets of the whole match and of the
// inner text (group 1).
struct BlockMatch {
  size_t start = 0;
  size_t inner_start = 0;
  size_t inner_end = 0;
  size_t end = 0;
};

// The first match of "(?is)" + open_tag + "[^>]*>.*?" + close_tag at or after `from`, with
// open_tag like "<script" and close_tag like "</script>" (ASCII case ignored). "<script.*?>"
// in place of "<script[^>]*>" finds the same matches.
std::optional<BlockMatch> find_element_block(std::string_view s, std::string_view open_tag,
                                             std::string_view close_tag, size_t from = 0);

// Calls f(match) for each non-overlapping match from left to right.
void for_each_element_block(std::string_view s, std::string_view open_tag,
                            std::string_view close_tag, const std::function<void(const BlockMatch&)>& f);

// Every match of the block pattern above replaced by `replacement`.
std::string replace_element_blocks(std::string_view s, std::string_view open_tag,
                                   std::string_view close_tag, std::string_view replacement);

// Every match of "<[^>]+>" replaced by `replacement`.
std::string replace_tags(std::string_view s, std::string_view replacement);

}  // namespace vt::html

namespace vt::html {

// Every match of "(?is)" + open_tag + "[^>]*>" (a start tag such as "<link ...>") replaced.
std::string replace_start_tags(std::string_view s, std::string_view open_tag,
                               std::string_view replacement);

// Every match of "(?s)" + open + ".*?" + close (literal delimiters, such as "<!--" and "-->")
// replaced.
std::string replace_delimited(std::string_view s, std::string_view open, std::string_view close,
                              std::string_view replacement);

}  // namespace vt::html
