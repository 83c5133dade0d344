#pragma once

// Page clean-up for the publisher sites that `summarize-one` treats apart (see site_summary.hpp
// for which host gets which). Every operation is a pure function of the stored page text and
// never fails; a page that yields nothing gives empty text.

#include "engine/summarizer/summary.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::summarizer {

// Vendor research blog (research_blog_summary.cpp).

// The summary of a research-blog page: the first real paragraphs after its executive-summary
// or takeaway heading, else its first run of real paragraphs; nothing when no paragraph
// qualifies.
std::optional<std::string> summarize_research_blog_page(std::string_view content);

// True when one trimmed piece of such a page may stand in its summary: 12 words or more, no
// script, label, bullet, heading or site-furniture look.
bool is_summary_candidate_line(std::string_view piece);

// True when the text carries a site-furniture phrase (subscribe, share, back to top, ...).
bool is_boilerplate_phrase(std::string_view text);

// True when the text holds two or more different page-configuration or script markers.
bool is_script_config_noise(std::string_view text);

// News site and CDN blog (news_cleaners.cpp).

// The news page cut before its first recommendation heading, without its by-line widget,
// name-only lines, share buttons, short lower-case labels and repeated lines.
std::string clean_news_page(std::string_view content);

// The blog page's body after its repeated title, ISO date and author lines.
std::string skip_blog_header_lines(std::string_view content, std::string_view title);

// Anti-virus research site and blog (av_cleaners.cpp).

// The one paragraph of the research page that most likely is the article: the first that
// opens with a short date, else the one with the most letters; without its leading date.
std::string filter_research_site_lines(std::string_view content);

// The paragraph of the blog page with the most letters among those free of analytics code and
// 20 words long or more (else among all), once analytics and symbol-only lines are gone.
std::string clean_analytics_noise(std::string_view content);

struct LetterCandidate {
  std::string_view paragraph;
  size_t letters = 0;
};

// The paragraph with the most letters, starting from `first`; the last of equal counts wins.
std::string_view pick_most_letters(LetterCandidate first, const std::vector<std::string_view>& rest);

// Advisory agency and detection-content vendor (advisory_cleaners.cpp).

// The lead of an advisory: the first body paragraphs after the release header, cut after
// their sixth sentence end; the whole trimmed content when no body paragraph is found. This
// is the summary itself.
std::string clean_advisory_page(std::string_view content);

// The first paragraph of the page that reads like prose (20 words or more, no CSS, JSON,
// consent banner or product navigation), else the whole page; at most 2000 bytes.
std::string clean_detection_content_page(std::string_view content);

// Threat-report site (threat_report.cpp).

// Up to three paragraphs of the page markup, from the first that reads like the body of a
// threat report, without analytics, metadata, headings and report adverts.
std::string clean_threat_report_page(std::string_view content);

// The line with its spaces collapsed, or empty text when it is analytics or script code.
std::string keep_non_analytics_line(std::string_view line);

// Sectioned research site (sectioned_research.cpp).

// The first technical paragraph after the opening third of the page, with up to two
// paragraphs after it; else the middle three paragraphs.
std::string clean_sectioned_research_page(std::string_view content);

// How many kept paragraphs count as the opening part: n times 0.35 in single precision,
// rounded half away from zero.
size_t opening_paragraphs(size_t n);

// Chinese-language portal (cjk_portal.cpp, cjk_summary.cpp).

// The article body of a portal page: from the line after the repeated title (or the first
// dense line of Chinese prose) up to the footer, without chrome and attribution lines.
std::string clean_cjk_portal_page(std::string_view content, std::string_view title);

// The extractive summary of Chinese text: like `summarize_article`, but portal menu and footer
// lines are filtered first, sentences end at Chinese and ASCII marks alone and are joined
// without a separator, and the first is dropped only when it repeats the title or is a menu.
std::string summarize_cjk_article(std::string_view title, std::string_view text, const SummaryLimits& limits);

// The sentences of a text cut after every sentence end (. ! ? and their full-width forms).
std::vector<std::string> collect_cjk_sentences(std::string_view text);

// Line tests of the portal pages; each trims the line first.
// A navigation line: four or more of the portal's navigation words, or two in a short line.
bool is_cjk_portal_nav_word(std::string_view line);
// Chrome: only times and dates, a short line with a counter or share word, or only dots and
// dashes.
bool is_cjk_article_chrome(std::string_view line);
// A menu line: the portal's brand with a menu word, or three menu words in a short line.
bool is_cjk_portal_menu_word(std::string_view line);
// False for a footer line (previous / next article, tags, copyright, source, ...).
bool is_cjk_content_line(std::string_view line);

}  // namespace vt::summarizer
