#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::summarizer {

// The sentences of a text, each trimmed and non-empty, in text order. A sentence ends at ".",
// "!" or "?" (with the closing quotes and brackets right after it) unless the mark sits between
// digits, closes a known abbreviation, or what follows does not start a sentence. Never fails.
std::vector<std::string> split_sentences(std::string_view text);

// The same sentences handed to `f` one by one, in order, until it returns false; the rest of
// the text is not read.
void for_each_sentence(std::string_view text, const std::function<bool(std::string_view)>& f);

struct NonSpace {
  size_t pos = 0;  // byte offset of the character
  char32_t ch = 0;
};

// The first character at or after `pos` that is not white space; nothing at the end of the
// text or when only white space follows.
std::optional<NonSpace> next_nonspace_char(std::string_view text, size_t pos);

}  // namespace vt::summarizer
