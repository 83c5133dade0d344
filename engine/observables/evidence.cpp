/*
 * Finds the sentence that shows a term, tells page code and prose apart by fixed marker lists, and
 * clips evidence. A `SentenceFinder` search goes from one occurrence of the term to the next,
 * widens it to the nearest cuts on both sides and hands that stretch to `qualify`, which trims and
 * tests it; the first to pass is returned. The `_lower` tests expect lower-cased input, and their
 * plain forms lower-case a copy and call them. The finder holds a view, so the text must outlive
 * it.
 */
#include "engine/observables/evidence.hpp"

#include "engine/textscan/bytes.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <array>
#include <functional>

namespace vt::observables {

using textscan::contains;
using textscan::find_bytes;
using textscan::is_ascii;
using textscan::is_sentence_mark;
using textscan::next_sentence_mark;

namespace {

// Both limits are inclusive and count bytes after trimming: 29 bytes fail, 30 pass.
constexpr size_t k_min_sentence_bytes = 30;
constexpr size_t k_max_sentence_bytes = 700;

// The vocabulary domain that JSON-LD blocks name.
constexpr std::string_view k_structured_data_domain = "schema.org";

constexpr std::array<std::string_view, 22> k_boilerplate_markers{
    "<script",     "</script",      "<link",        "stylesheet", "@type",    "schema.org",
    "speakable",   "xpath",         "globalconfig", "webdata",    "nav-logo", "recaptcha",
    "polyfill",    "function(",     "var ",         "src=",       "href=",    "wp-content",
    "back to top", "related posts", "previous:",    "next:"};
static_assert(k_boilerplate_markers[5] == k_structured_data_domain);

// The spaces on both sides make these whole-word tests: "This" at the very start of a text, or
// "this," before a comma, does not count.
constexpr std::array<std::string_view, 7> k_prose_words{
    " activity ", " originating ", " this ", " approach ", " allows ", " enabled ", " threat actors "};

constexpr std::array<std::string_view, 5> k_noise_words{"http", "www.", "stylesheet", "script", "function"};

struct Span {
  size_t start;
  size_t end;
};

// A sentence candidate between two cuts: trimmed, line feeds as spaces, and tested.
std::optional<std::string> qualify(std::string_view raw, std::string_view lower_term) {
  std::string_view trimmed = text::trim_ws(raw);
  if (trimmed.size() < k_min_sentence_bytes || trimmed.size() > k_max_sentence_bytes) {
    return std::nullopt;
  }
  std::string sentence(trimmed);
  // Line feeds become spaces before the marker test, so "back to top" broken over two lines still
  // counts as boilerplate.
  for (char& c : sentence) {
    if (c == '\n') {
      c = ' ';
    }
  }
  std::string lower = text::to_lower(sentence);
  if (is_web_boilerplate_lower(lower) || !contains(lower, lower_term)) {
    return std::nullopt;
  }
  return sentence;
}

}  // namespace

std::span<const std::string_view> boilerplate_markers() {
  return k_boilerplate_markers;
}

bool is_web_boilerplate_lower(std::string_view lower) {
  for (std::string_view m : k_boilerplate_markers) {
    if (contains(lower, m)) {
      return true;
    }
  }
  return false;
}

bool is_web_boilerplate(std::string_view text) {
  return is_web_boilerplate_lower(text::to_lower(text));
}

bool is_prose_sentence_lower(std::string_view lower) {
  for (std::string_view w : k_prose_words) {
    if (contains(lower, w)) {
      return true;
    }
  }
  return !lower.empty() && lower.back() == '.';
}

bool is_prose_sentence(std::string_view text) {
  return is_prose_sentence_lower(text::to_lower(text));
}

bool has_url_or_script_noise(std::string_view value) {
  std::string lower = text::to_lower(value);
  for (std::string_view w : k_noise_words) {
    if (contains(lower, w)) {
      return true;
    }
  }
  return lower.find_first_of("{}<>") != std::string::npos;
}

std::string clip_evidence(std::string_view text, size_t max_chars) {
  std::string_view head = text::take_chars(text, max_chars);
  if (head.size() == text.size()) {
    return std::string(text);
  }
  std::string out(head);
  out += "...";
  return out;
}

SentenceFinder::SentenceFinder(std::string_view text) : m_text(text), m_folded(text::ascii_lower(text)) {
  // Caseless matching equates these two characters with k and s, which a byte search in the
  // ASCII-folded copy would miss.
  m_ascii_fold_exact = !contains(text, "\xE2\x84\xAA") && !contains(text, "\xC5\xBF");
}

std::optional<std::string> SentenceFinder::find(std::string_view term) const {
  const std::string_view text = m_text;
  if (term.empty()) {
    std::optional<std::string> found;
    size_t start = 0;
    while (!found && start <= text.size()) {
      size_t mark = next_sentence_mark(text, start);
      found = qualify(text.substr(start, mark - start), "");
      start = mark + 1;
    }
    return found;
  }

  // The term's occurrences, left to right and without overlap, found case-insensitively.
  std::function<std::optional<Span>(size_t)> next_occurrence;
  // Declared outside the branches because the lambdas below capture them by reference and run
  // until the function returns.
  std::optional<Regex> folding;
  std::string folded_term;
  if (m_ascii_fold_exact && is_ascii(term)) {
    folded_term = text::ascii_lower(term);
    next_occurrence = [&](size_t from) -> std::optional<Span> {
      size_t at = find_bytes(m_folded, folded_term, from);
      if (at == std::string_view::npos) {
        return std::nullopt;
      }
      return Span{at, at + folded_term.size()};
    };
  } else {
    auto re = Regex::compile(Regex::escape(term), Regex::caseless);
    if (!re) {
      return std::nullopt;
    }
    folding = std::move(re).value();
    next_occurrence = [&](size_t from) -> std::optional<Span> {
      auto m = folding->find(text, from);
      // An empty match counts as none, since it would not move the search forward.
      if (!m || m->end() == m->start()) {
        return std::nullopt;
      }
      return Span{m->start(), m->end()};
    };
  }

  const std::string lower_term = text::to_lower(term);
  const bool term_has_marks = term.find_first_of(".!?") != std::string_view::npos;
  // Only a sentence that holds an occurrence can hold the term, so the walk goes from one
  // occurrence to the next; `pos` is the first byte after the last cut.
  size_t pos = 0;
  std::optional<Span> occ = next_occurrence(0);
  while (occ) {
    size_t start = pos;
    // Walks back to the nearest mark, but not past the last cut. In "Go. Run cmd.exe now. End" the
    // term "cmd.exe" spans bytes 8 to 15, so the start is 3 and the cut is 19; the stretch is too
    // short, and the search resumes at 20.
    for (size_t i = occ->start; i > pos; --i) {
      if (is_sentence_mark(text[i - 1])) {
        start = i;
        break;
      }
    }
    // A mark inside a later occurrence does not cut either.
    size_t resume = occ->end;
    size_t cut = next_sentence_mark(text, resume);
    std::optional<Span> after = next_occurrence(resume);
    // A term such as ".ps1" can itself supply the mark found as the cut. While the next occurrence
    // starts at or before the cut, the search for a cut restarts behind that occurrence.
    while (term_has_marks && after && cut < text.size() && after->start <= cut) {
      resume = after->end;
      cut = next_sentence_mark(text, resume);
      after = next_occurrence(resume);
    }
    if (auto found = qualify(text.substr(start, cut - start), lower_term)) {
      return found;
    }
    if (cut >= text.size()) {
      break;
    }
    pos = cut + 1;
    // An occurrence already found beyond the cut is reused; one before it lies in the sentence
    // just rejected, so the search starts afresh.
    occ = after && after->start >= pos ? after : next_occurrence(pos);
  }
  return std::nullopt;
}

std::optional<std::string> find_context_sentence(std::string_view text, std::string_view term) {
  return SentenceFinder(text).find(term);
}

}  // namespace vt::observables
