/*
 * Reduces a long research page to a few paragraphs worth summarising. Paragraphs come from the
 * page markup, duplicates and furniture are dropped, and the search for a technical paragraph
 * starts past the opening share of what is left. If none is found, up to three paragraphs from the
 * middle on stand in.
 */
#include "engine/summarizer/article_text.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <cmath>

namespace vt::summarizer {
namespace {

constexpr size_t k_heading_max_bytes = 64;
constexpr size_t k_technical_min_words = 10;
constexpr float k_opening_share = 0.35f;

bool is_section_furniture(std::string_view p) {
  static const Regex consent = Regex::fixed(R"((?i)\b(cookie|cookies|consent|privacy|gdpr|preferences)\b)");
  static const Regex subscription = Regex::fixed(R"((?i)\b(subscribe|register|captcha|your email)\b)");
  static const Regex label = Regex::fixed(R"((?i)^[A-Z][A-Za-z0-9 /()'-]{1,40}:\s+)");
  static const Regex heading = Regex::fixed(R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-]{1,60}\s*$)");
  // A consent or subscription word anywhere rejects the whole paragraph; the heading test applies
  // to short ones alone.
  return consent.is_match(p) || subscription.is_match(p) || label.is_match(p) ||
         (p.size() <= k_heading_max_bytes && heading.is_match(p));
}

bool is_technical(std::string_view p) {
  static const Regex keyword = Regex::fixed(
      R"((?i)\b(windows|graphics|gdi|rce|code execution|memory|exposure|cve|vulnerab|exploit|heap|overflow|out-of-bounds|checkpoint research|technical details)\b)");
  return keyword.is_match(p) && text::word_count(p) >= k_technical_min_words;
}

}  // namespace

size_t opening_paragraphs(size_t n) {
  // Single precision on purpose: 10 * 0.35f is exactly 3.5 and rounds up to 4.
  const float product = static_cast<float>(n) * k_opening_share;
  return static_cast<size_t>(std::round(product));
}

std::string clean_sectioned_research_page(std::string_view content) {
  const std::vector<std::string> kept = detail::unique_paragraphs(
      detail::markup_paragraphs(content, collapse_line_spaces), is_section_furniture);
  if (kept.empty()) {
    return {};
  }
  // With 10 kept paragraphs the search starts at index 4; with one it starts at 0, since 0.35
  // rounds down, so that paragraph is still tested.
  for (size_t i = opening_paragraphs(kept.size()); i < kept.size(); ++i) {
    if (is_technical(kept[i])) {
      return detail::lead_and_followers(kept, i);
    }
  }
  std::string middle;
  // Ten paragraphs give indexes 5, 6 and 7; two give index 1 alone.
  for (size_t i = kept.size() / 2; i < kept.size() && i < kept.size() / 2 + 3; ++i) {
    if (!middle.empty()) {
      middle += "\n\n";
    }
    middle += kept[i];
  }
  return middle;
}

}  // namespace vt::summarizer
