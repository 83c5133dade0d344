#pragma once

// Small text tests shared by observable extraction and behaviour inference: which sentence
// shows a term, what counts as page boilerplate or prose, and how evidence is clipped.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vt::observables {

// True when the text holds a marker of page code or navigation ("<script", "href=", "var ",
// "back to top", ...), compared lower-cased.
bool is_web_boilerplate(std::string_view text);

// True when the text reads as a prose sentence: it holds one of a few prose words (" this ",
// " allows ", ...) or, lower-cased, ends with a full stop.
bool is_prose_sentence(std::string_view text);

// True when a value holds "http", "www.", "stylesheet", "script", "function" (lower-cased)
// or one of the characters { } < >.
bool has_url_or_script_noise(std::string_view value);

// The first `max_chars` characters followed by "..." when the text is longer; else the text.
std::string clip_evidence(std::string_view text, size_t max_chars);

// The first sentence of the text (cut at ".", "!" and "?", except inside an occurrence of the
// term) that is 30 to 700 bytes long once trimmed, is no web boilerplate and holds the term,
// compared lower-cased; line feeds in it read as spaces. Nothing when none qualifies.
std::optional<std::string> find_context_sentence(std::string_view text, std::string_view term);

// The 22 markers of page code and navigation that `is_web_boilerplate` looks for.
std::span<const std::string_view> boilerplate_markers();

// The same tests on a text that is already lower-cased.
bool is_web_boilerplate_lower(std::string_view lower);
bool is_prose_sentence_lower(std::string_view lower);

// Finds context sentences for many terms in one text; keeps an ASCII-folded copy of the text
// so that each search is a plain byte search.
class SentenceFinder {
 public:
  explicit SentenceFinder(std::string_view text);
  std::optional<std::string> find(std::string_view term) const;

 private:
  std::string_view m_text;
  std::string m_folded;
  // False when the text holds a character that folds to an ASCII letter (KELVIN SIGN, LONG S):
  // then searches go through the case-folding regex engine instead.
  bool m_ascii_fold_exact = true;
};

}  // namespace vt::observables
