/*
 * Reduces the markup of a threat report page to a lead paragraph and the few that follow it.
 * Script and styling lines are blanked while paragraphs are being formed, then furniture and
 * repeated paragraphs are dropped, and the first remaining one that reads like report prose
 * becomes the lead.
 */
#include "engine/summarizer/article_text.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/host_settings.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

namespace vt::summarizer {
namespace {

constexpr size_t k_lead_min_words = 12;

// One matching test is enough to drop the whole paragraph. The metadata words count anywhere in
// it, a short label with a colon only at its start ("Platform: Windows"), and the heading pattern
// must cover it entirely: up to 81 letters, digits, spaces and a few marks, with no full stop,
// after an optional small indent.
bool is_report_furniture(std::string_view p) {
  static const Regex metadata = Regex::fixed(
      R"((?i)\b(affected platforms|impact(ed)? users|impact:|severity level|severity:|summary:|author:|posted|figure\b|victim industries|table of contents|read more|subscribe|share\b|copyright|global threat landscape report|download now)\b)");
  static const Regex script = Regex::fixed(
      fmt::format(R"((?i)(window\.|function\s*\(|newrelic|google|gtag|{}|licence|license|nr-loader))",
                  Regex::escape(settings::k_new_relic_beacon_name)));
  static const Regex label = Regex::fixed(R"((?i)^[A-Z][A-Za-z0-9 /()'-]{1,30}:\s+)");
  // "a year of the 2000s ... the word report, in either order": the two cannot overlap and a
  // paragraph holds no line break, so both occurring anywhere is the same test, without the
  // backtracking of ".*" between them.
  static const Regex year = Regex::fixed(R"((?i)\b20\d{2}\b)");
  static const Regex report = Regex::fixed(R"((?i)\breport\b)");
  static const Regex heading = Regex::fixed(R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-\|]{1,80}\s*$)");

  return metadata.is_match(p) || script.is_match(p) || label.is_match(p) ||
         (year.is_match(p) && report.is_match(p)) || heading.is_match(p) ||
         detail::contains(text::to_lower(p), "threat landscape report") ||
         (detail::contains(p, "|") && detail::contains(p, "20"));
}

bool reads_like_report_lead(std::string_view p) {
  static const Regex keyword = Regex::fixed(
      R"((?i)\b(threat|attack|campaign|malware|botnet|iot|device|actor|adversar|exploit|vulnerab|fortiguard|fortinet|observed|identified|infection|spread|propagat|registry|forensic|autologger|startup|boot|persistence|dll|logging|wmi|event|timeline)\b)");
  // Length and a full stop set prose apart from titles and captions; the keyword ties it to the
  // subject.
  return text::word_count(p) >= k_lead_min_words && detail::contains(p, ".") && keyword.is_match(p);
}

}  // namespace

std::string keep_non_analytics_line(std::string_view raw) {
  std::string line = collapse_line_spaces(raw);
  if (detail::contains(line, "NREUM")) {
    // An empty result makes paragraphs_of close the paragraph here, so the text before and after a
    // dropped line is not run together.
    return {};
  }
  // Lower-cased for the comparison only; the line that is kept retains its case.
  const std::string lower = text::to_lower(line);
  if (detail::contains_any(
          lower, {settings::k_new_relic_beacon_domain, settings::k_new_relic_beacon_name, "newrelic",
                  "window.", "function(", "function (", "function loadadbtgt",
                  "document.createelement('script'", "document.createelement(\"script\"",
                  "/etc/designs/fortinet/adb-target", "table.details-tbl", "table.", "tr th {", "tr td {"})) {
    return {};
  }
  return line;
}

std::string clean_threat_report_page(std::string_view content) {
  const std::vector<std::string> kept = detail::unique_paragraphs(
      detail::markup_paragraphs(content, keep_non_analytics_line), is_report_furniture);
  // lead_and_followers reads its first paragraph unchecked, so an empty list must stop here.
  if (kept.empty()) {
    return {};
  }
  // Stays 0 when no paragraph qualifies, so the excerpt then starts at the first one kept.
  size_t lead = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (reads_like_report_lead(kept[i])) {
      lead = i;
      break;
    }
  }
  return detail::lead_and_followers(kept, lead);
}

}  // namespace vt::summarizer
