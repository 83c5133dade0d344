/*
 * Picks a short summary out of a research-blog page whose stored text may run prose, scripts and
 * navigation together. The text is first broken up by adding line breaks around known markers,
 * then cut into cleaned, non-empty pieces. Three passes follow, each run when the one before
 * returned nothing: after a heading that stands alone, after a piece that mentions one, and from
 * the first acceptable piece. The same line test decides in every pass what may enter the summary,
 * so changing it shifts all three.
 */
#include "engine/html/markup_scan.hpp"
#include "engine/summarizer/article_text.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <array>
#include <utility>

namespace vt::summarizer {
namespace {

using detail::contains_any;
using detail::starts_with_any;

constexpr size_t k_min_candidate_words = 12;
constexpr size_t k_heading_max_bytes = 64;  // a heading-shaped piece this long or shorter
constexpr size_t k_short_summary_bytes = 299;
constexpr size_t k_min_pieces = 4;

// Furniture that the stored text runs together with prose, put on lines of its own: a line
// break goes before each of these strings (after it for the closing script tag).
constexpr std::array<std::string_view, 15> k_break_before = {
    "<link",
    "<script",
    "var ",
    "function ",
    "webData.",
    "globalConfig",
    "{\"@context\"",
    "Threat Research Center",
    "Recent cyberattacks attributed",
    "From Custom Binaries to Identity Abuse",
    "Moving Up the Escalation Ladder",
    "The Outlook: A Changed Strategic Calculus",
    "Back to top",
    "Related Articles",
    "Get updates from Unit 42",
};

const Regex& exec_heading() {
  static const Regex re = Regex::fixed(R"((?i)^\s*executive\s+summary\s*$)");
  return re;
}
const Regex& takeaway_heading() {
  static const Regex re = Regex::fixed(R"((?i)^\s*the\s+takeaway\s*$)");
  return re;
}

// Markers are kept and gain a break in front. One in mid-line gets a single break, which counts
// when the text is cut at single line breaks; one already at a line start ends up after a blank
// line, so the cut at blank lines sees it too.
std::string put_furniture_on_lines(std::string_view content) {
  std::string s = detail::replace_nbsp(content);
  auto before = [&](std::string_view marker) {
    s = html::replace_literal(s, marker, "\n" + std::string(marker));
  };
  before(k_break_before[0]);
  before(k_break_before[1]);
  s = html::replace_literal(s, "</script>", "</script>\n");
  for (size_t i = 2; i < k_break_before.size(); ++i) {
    before(k_break_before[i]);
  }
  return s;
}

// Empty pieces are dropped, so index i + 1 in the callers means the next piece with text, however
// many blank ones lay between.
std::vector<std::string> pieces_cut_at(std::string_view s, std::string_view sep) {
  std::vector<std::string> pieces;
  for (std::string_view part : detail::split_on(s, sep)) {
    std::string cleaned = collapse_line_spaces(part);
    if (!cleaned.empty()) {
      pieces.push_back(std::move(cleaned));
    }
  }
  return pieces;
}

// From `from` on: the first accepted piece, and the piece right after it when that is
// accepted too and the first is short.
std::optional<std::string> take_after(const std::vector<std::string>& pieces, size_t from) {
  for (size_t i = from; i < pieces.size(); ++i) {
    if (!is_summary_candidate_line(pieces[i])) {
      continue;
    }
    std::string summary = pieces[i];
    // Looks at the direct neighbour alone: a 200-byte piece followed by an accepted 400-byte one
    // gives 601 bytes with the space, while a 300-byte piece is returned by itself.
    if (summary.size() <= k_short_summary_bytes && i + 1 < pieces.size() &&
        is_summary_candidate_line(pieces[i + 1])) {
      summary += ' ';
      summary += pieces[i + 1];
    }
    return std::string(text::trim_ws(summary));
  }
  return std::nullopt;
}

}  // namespace

bool is_boilerplate_phrase(std::string_view text_in) {
  const std::string lower = text::to_lower(text_in);
  const std::string_view t = lower;
  // The lists must stay in lower case, as they are compared with lowered text. "share " counts at
  // the start alone, so prose about groups that share tools is not rejected by it.
  return contains_any(
             t, {"subscribe", "get updates", "your email", "captcha", "privacy statement", "terms of use"}) ||
         starts_with_any(t, {"share ", "related posts", "read also"}) ||
         contains_any(t, {"related articles", "related general resources", "back to top", "table of contents",
                          "your browser does not support the video tag", "default heading",
                          "read the article", "seekbar", "volume"});
}

bool is_summary_candidate_line(std::string_view piece) {
  static const Regex label_line = Regex::fixed(R"((?i)^\s*[A-Z][A-Za-z0-9 /()'-]{1,40}:\s+)");
  static const Regex heading_line = Regex::fixed(R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-]{1,60}\s*$)");
  static const Regex bullet_line = Regex::fixed(R"(^\s*(?:[-*•–—]\s+|\d+[.)]\s+))");
  if (piece.empty()) {
    return false;
  }
  const size_t words = text::word_count(piece);
  const std::string lower = text::to_lower(piece);
  const std::string_view l = lower;
  if (starts_with_any(
          l, {"cortex", "categories:", "tags:", "author:", "published:", "by:", "threat research center",
              "related products", "recent ", "next:", "menu", "unit 42 incident response"}) ||
      l == "insights" || l == "general") {
    return false;
  }
  if (is_boilerplate_phrase(piece)) {
    return false;
  }
  if (contains_any(l, {"var ",
                       "function ",
                       "ajax_url",
                       "maindomain_lang",
                       "main_site_url",
                       "webdata.",
                       "globalconfig",
                       "window.",
                       "document.",
                       "jquery",
                       "xmlhttprequest",
                       "appendchild",
                       "onreadystatechange",
                       "recaptcha",
                       "grecaptcha",
                       "coveo",
                       "lozad",
                       "wp-content/",
                       "wp-admin/",
                       "sourceurl=",
                       "sourcemappingurl",
                       "<link",
                       "<script",
                       "</script",
                       "@context"})) {
    return false;
  }
  if (contains_any(piece, {"{", "}", ");"})) {
    return false;
  }
  if (label_line.is_match(piece) || bullet_line.is_match(piece)) {
    return false;
  }
  // heading_line has no full stop in its character set: twelve short words in 60 bytes are refused
  // as a heading, and the same words ending in "." are accepted.
  return words >= k_min_candidate_words &&
         (piece.size() > k_heading_max_bytes || !heading_line.is_match(piece));
}

bool is_script_config_noise(std::string_view text_in) {
  const std::string lower = text::to_lower(text::trim_ws(text_in));
  // One marker can turn up in ordinary prose, for example a paragraph on jquery, so it takes two
  // to call the text noise.
  return detail::count_present(
             lower, {"var maindomain_lang", "var main_site_url", "ajax_url", "function getparameterbyname",
                     "webdata.", "globalconfig", "<link rel=", "wp-admin/admin-ajax.php",
                     "criticaltop.min.css", "criticaltopproductnav.min.css", "deferedproductnav.min.css",
                     "jquery", "document.", "window."}) >= 2;
}

std::optional<std::string> summarize_research_blog_page(std::string_view content) {
  const std::string s = put_furniture_on_lines(content);
  std::vector<std::string> pieces = pieces_cut_at(s, "\n\n");
  // Fewer than four pieces suggests a page with hardly any blank lines, so the same text is cut
  // again at each line break.
  if (pieces.size() < k_min_pieces) {
    pieces = pieces_cut_at(s, "\n");
  }

  // Pass 1: a piece that is the heading alone.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (exec_heading().is_match(pieces[i]) || takeaway_heading().is_match(pieces[i])) {
      if (auto taken = take_after(pieces, i + 1)) {
        return taken;
      }
      // take_after has already searched to the end of the list, so a later heading, with fewer
      // pieces after it, could not succeed.
      break;
    }
  }
  // Pass 2: a piece that holds the heading words.
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The piece with the heading words is not itself a candidate; the search starts at the next
    // one.
    const std::string lower = text::to_lower(pieces[i]);
    if (detail::contains_any(lower, {"executive summary", "the takeaway"})) {
      if (auto taken = take_after(pieces, i + 1)) {
        return taken;
      }
      break;
    }
  }
  // Pass 3: the first run of accepted pieces.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!is_summary_candidate_line(pieces[i])) {
      continue;
    }
    std::string summary = pieces[i];
    // Joins pieces until the text passes 299 bytes or one is refused: pieces of 120, 150 and 200
    // bytes grow it to 271 and then 472, where it stops.
    for (size_t j = i + 1; summary.size() <= k_short_summary_bytes && j < pieces.size(); ++j) {
      if (!is_summary_candidate_line(pieces[j])) {
        break;
      }
      summary += ' ';
      summary += pieces[j];
    }
    return std::string(text::trim_ws(summary));
  }
  return std::nullopt;
}

}  // namespace vt::summarizer
