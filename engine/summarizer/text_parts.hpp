#pragma once

// Small text steps that the summary, the article text and the site cleaners share: markup made
// text, cutting into pieces and paragraphs, space runs, letter counts. Inputs are UTF-8;
// invalid bytes pass through.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vt::summarizer::detail {

inline constexpr std::string_view k_nbsp = "\xC2\xA0";

// Every U+00A0 replaced by one space.
std::string replace_nbsp(std::string_view s);

// The pieces between occurrences of `sep`, cut from the left.
std::vector<std::string_view> split_on(std::string_view s, std::string_view sep);

// Each run of space, tab and carriage return made one space (no trimming).
std::string collapse_space_runs(std::string_view s);

// Each maximal run of non-empty lines, its lines joined with one space.
std::vector<std::string> paragraphs_of(const std::vector<std::string>& lines);

// The text with every White_Space character removed.
std::string without_white_space(std::string_view s);

// ASCII letters and non-ASCII Alphabetic characters.
size_t count_letters(std::string_view s);

bool contains(std::string_view s, std::string_view needle);
bool contains_any(std::string_view s, std::initializer_list<std::string_view> needles);
bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes);

// How many of the words occur in the text, each counted once.
size_t count_present(std::string_view s, std::initializer_list<std::string_view> words);

// Position of the first occurrence of `needle`, ASCII letters compared without case; npos
// when there is none.
size_t ifind_ascii(std::string_view s, std::string_view needle);

// How markup_to_text reads comments: removed whole, or like any other tag (up to the first
// ">"), as the Executive Summary reader of article pages has always read them.
enum class Comments { removed, as_tags };

// Page markup made text the way the raw-markup cleaners read it: U+00A0 becomes a space, the
// block tags become blank lines, then script and style elements, comments and all other tags
// become one space each; character references stay.
std::string markup_to_text(std::string_view page, Comments comments = Comments::removed);

// The paragraphs of page markup: markup_to_text, each line passed through `normalise`, then
// every maximal run of non-empty lines joined with one space.
std::vector<std::string> markup_paragraphs(std::string_view page, std::string (*normalise)(std::string_view),
                                           Comments comments = Comments::removed);

// The paragraphs, trimmed, that are not empty, that `drop` does not reject and whose
// lower-cased text no earlier kept paragraph had.
std::vector<std::string> unique_paragraphs(const std::vector<std::string>& paragraphs,
                                           const std::function<bool(std::string_view)>& drop);

// The paragraph at `first` followed by up to two more, each added (after a blank line) only
// while the text so far is under 1800 bytes; no paragraph is cut.
std::string lead_and_followers(const std::vector<std::string>& kept, size_t first);

}  // namespace vt::summarizer::detail
