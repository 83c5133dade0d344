#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::feeds {

// True when the first 800 characters hold a script marker ("var ", "function(", "document.",
// ...) and fewer than 0.45 letters per byte: page configuration code rather than prose.
bool looks_like_script_config(std::string_view text);

// True when the paragraph has letters, 12 or more words or a full stop, and at least a quarter
// of its letters in lower case.
bool is_prose_paragraph(std::string_view paragraph);

// The article text of a research-blog page read from its raw markup: its Executive Summary
// section when it has one, else its headings and paragraphs in page order, else all its text.
// Empty when nothing reaches 120 letters; never fails.
std::string clean_research_blog_html(std::string_view html);

namespace detail {
// The end of the first Executive Summary heading (an h1 to h4 element whose text is those two
// words, tags allowed around them), as the heading pattern would find it, in linear time.
std::optional<size_t> find_exec_summary_heading_end(std::string_view page);
}  // namespace detail

}  // namespace vt::feeds
