/*
 * Cuts two kinds of page text down to material for a summary. An advisory is read line by line: a
 * marker sets the start, lines gather into paragraphs until a closing section, and whole
 * paragraphs form a lead that is then cut at a sentence end. A detection content page instead
 * gives its first paragraph that reads like prose. When no paragraph qualifies, both fall back to
 * the page's own text.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/host_settings.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::summarizer {
namespace {

constexpr size_t k_lead_sentence_ends = 3;  // the lead stops after the paragraph that passes it
constexpr size_t k_summary_sentence_ends = 6;
constexpr size_t k_prose_min_words = 20;
constexpr size_t k_prose_max_semicolons = 5;
constexpr size_t k_prose_max_braces = 3;
constexpr size_t k_prose_max_quoted_keys = 3;
constexpr size_t k_detection_max_bytes = 2000;

// The byte just past each sentence end of an advisory: "!", "?", or "." before a space, a line
// feed or the end, but not the last full stop of "U.S.". The marks are ASCII, so bytes serve.
template <typename F>
void for_each_sentence_end(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    bool end = c == '!' || c == '?';
    if (c == '.') {
      const bool closes = i + 1 == s.size() || s[i + 1] == ' ' || s[i + 1] == '\n';
      // `i` is the full stop itself, so the three bytes before it are compared. In "the U.S.
      // agency" that stop has a space behind it and would otherwise count as an end. "2.5" needs
      // no such case, as a digit follows its stop.
      const bool us = i >= 3 && s.substr(i - 3, 3) == "U.S";
      end = closes && !us;
    }
    // The callback gets the offset just past the mark, usable as a substr length, and returns
    // false to stop the scan.
    if (end && !f(i + 1)) {
      return;
    }
  }
}

size_t count_sentence_ends(std::string_view s) {
  size_t n = 0;
  for_each_sentence_end(s, [&](size_t) {
    ++n;
    return true;
  });
  return n;
}

// Hits don't overlap, as the search resumes past each one. The needle must not be empty, or the
// position would never advance.
size_t count_of(std::string_view s, std::string_view needle) {
  size_t n = 0;
  for (size_t pos = s.find(needle); pos != std::string_view::npos;
       pos = s.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

bool reads_like_prose(std::string_view paragraph) {
  static const Regex consent = Regex::fixed(R"((?i)\b(cookie|cookies|consent|privacy|gdpr|preferences)\b)");
  static const Regex vendor_navigation = Regex::fixed(
      R"((?i)\b(threat detection marketplace|fortify siem posture|accelerate mdr services|hyperscale siem migration|bear fence|professional services overview|mitre att&ck audit|custom content engineering|why soc prime)\b)");
  static const std::string theme_assignment =
      fmt::format("templateUrl = '{}'", settings::k_detection_vendor_theme_url);
  static const std::string json_ld =
      fmt::format("{{\"@context\":\"{}\"", settings::k_structured_data_vocabulary);

  // The limits are inclusive and braces count singly: one pair and a stray brace pass, two pairs
  // (4 > 3) fail. The closing ". " test wants text after a full stop, so a trimmed paragraph whose
  // only stop is its last byte fails.
  return text::word_count(paragraph) >= k_prose_min_words &&
         !detail::contains_any(
             paragraph, {"img:is([sizes=\"auto\"", "contain-intrinsic-size", theme_assignment, json_ld}) &&
         !consent.is_match(paragraph) && !vendor_navigation.is_match(paragraph) &&
         static_cast<size_t>(std::count(paragraph.begin(), paragraph.end(), ';')) <= k_prose_max_semicolons &&
         static_cast<size_t>(std::count_if(paragraph.begin(), paragraph.end(),
                                           [](char c) { return c == '{' || c == '}'; })) <=
             k_prose_max_braces &&
         count_of(paragraph, "\":") <= k_prose_max_quoted_keys && detail::contains(paragraph, ". ");
}

}  // namespace

std::string clean_advisory_page(std::string_view content) {
  std::vector<std::string_view> lines = text::split_lines(content);
  if (lines.empty()) {
    return {};
  }
  // Runs parallel to `lines`: markers are tested on `lower[i]`, while the output takes `lines[i]`
  // with its case kept.
  std::vector<std::string> lower(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i] = text::trim_ws(lines[i]);
    lower[i] = text::to_lower(lines[i]);
  }
  // Without a marker, reading starts at the second line; with one at index 7, at index 8. A
  // one-line page therefore has nothing to read and ends in the fallback below.
  size_t start = 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (detail::contains_any(lower[i], {"released", "release date", "related topics"})) {
      start = i + 1;
      break;
    }
  }

  std::vector<std::string> paragraphs;
  std::string buffer;
  bool started = false;
  for (size_t i = start; i < lines.size(); ++i) {
    const std::string_view l = lower[i];
    // The `contains_any` words end the page wherever they stand in a line, while "tags" must be
    // the whole line. This comes before the skips, so a closing section counts even when no body
    // line was taken yet.
    if (detail::starts_with_any(l, {"key recommendations", "about cisa", "### about cisa"}) ||
        detail::contains_any(l, {"privacy & use", "notification"}) || l == "tags") {
      break;
    }
    if (l.starts_with("read guidance")) {
      continue;
    }
    // Until the first body line, lines without a sentence mark are passed over, except a dateline
    // with one of the two words. Afterwards such lines are kept, since a wrapped sentence has them
    // too.
    if (!started && lines[i].find_first_of(".!?") == std::string_view::npos &&
        !detail::contains_any(l, {"today", "washington"})) {
      continue;
    }
    if (lines[i].empty()) {
      if (!buffer.empty()) {
        paragraphs.emplace_back(text::trim_ws(buffer));
        buffer.clear();
      }
      continue;
    }
    if (!buffer.empty()) {
      buffer += ' ';
    }
    buffer.append(lines[i]);
    started = true;
  }
  // The last paragraph may have no blank line after it to flush the buffer.
  if (!buffer.empty()) {
    paragraphs.emplace_back(text::trim_ws(buffer));
  }

  std::string lead;
  size_t ends = 0;
  for (const std::string& p : paragraphs) {
    if (!lead.empty()) {
      lead += ' ';
    }
    lead += p;
    ends += count_sentence_ends(p);
    // With 2, 1 and 2 sentence ends in the paragraphs, the count runs 2, 3, 5: the third paragraph
    // still goes in whole, then the loop stops.
    if (ends > k_lead_sentence_ends) {
      break;
    }
  }
  if (text::is_blank(lead)) {
    return std::string(text::trim_ws(content));
  }
  // The count starts afresh over the joined lead, because one long paragraph can hold far more
  // than six ends. With fewer than six, the lead stays whole.
  size_t cut = lead.size();
  size_t seen = 0;
  for_each_sentence_end(lead, [&](size_t after) {
    if (++seen == k_summary_sentence_ends) {
      cut = after;
      return false;
    }
    return true;
  });
  return std::string(text::trim_ws(std::string_view(lead).substr(0, cut)));
}

std::string clean_detection_content_page(std::string_view content) {
  const std::string page = detail::replace_nbsp(content);
  std::vector<std::string> lines;
  for (std::string_view raw : text::split_lines(page)) {
    lines.emplace_back(text::trim_ws(raw));
  }
  const std::vector<std::string> paragraphs = detail::paragraphs_of(lines);
  if (paragraphs.empty()) {
    return {};
  }
  // `chosen` views either `page` or a string in `paragraphs`, so both must stay unchanged until
  // the return copies it.
  std::string_view chosen = text::trim_ws(page);
  for (const std::string& p : paragraphs) {
    std::string_view trimmed = text::trim_ws(p);
    if (reads_like_prose(trimmed)) {
      chosen = trimmed;
      break;
    }
  }
  return std::string(text::cut_at_boundary(chosen, k_detection_max_bytes));
}

}  // namespace vt::summarizer
