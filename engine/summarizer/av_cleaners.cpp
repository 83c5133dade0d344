/*
 * Picks one paragraph to stand for a research or security vendor page. Both cleaners run the same
 * path: lines are normalised, those a cleaner's own test rejects are dropped, the rest are grouped
 * into paragraphs, and the choice falls by date or by letter count. If no paragraph is left, the
 * page text itself is returned. The compiled regexes are function-local statics, built on first
 * use and only read afterwards.
 */
#include "engine/summarizer/article_text.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/host_settings.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <array>

namespace vt::summarizer {
namespace {

constexpr size_t k_label_max_words = 3;
constexpr size_t k_label_max_bytes = 29;
constexpr size_t k_eligible_min_words = 20;

// The page text (no-break spaces made spaces) and its paragraphs once `drop` has removed lines.
struct Paragraphs {
  std::string page;
  std::vector<std::string> list;
};

template <typename Drop>
Paragraphs paragraphs_without(std::string_view content, Drop&& drop) {
  Paragraphs p;
  p.page = detail::replace_nbsp(content);
  std::vector<std::string> lines;
  for (std::string_view raw : text::split_lines(p.page)) {
    std::string line = collapse_line_spaces(raw);
    // Blank lines never reach `drop`. They have to bypass it, because a pattern such as
    // `symbols_only` accepts zero characters and would remove them.
    if (line.empty() || !drop(line)) {
      lines.push_back(std::move(line));
    }
  }
  p.list = detail::paragraphs_of(lines);
  return p;
}

// A page without paragraphs gives its own text, space runs made one space.
std::string page_as_is(const std::string& page) {
  return std::string(text::trim_ws(detail::collapse_space_runs(page)));
}

const Regex& analytics_set() {
  static const Regex set = [] {
    const std::array<std::string, 13> members = {
        R"(window\.addEventListener)",
        R"(CustomEvent\()",
        Regex::escape(settings::k_tag_manager_host),
        R"(\bGTM-[A-Z0-9]+)",
        R"(BOOMR)",
        Regex::escape(settings::k_rum_beacon_host),
        R"(dataLayer)",
        R"(<iframe)",
        R"(\.cls-1\{fill:)",
        R"(Award-winning news, views, and insight from the ESET security community)",
        R"(WeLiveSecurity)",
        R"(ESET Research Blogposts Podcasts White papers Threat reports)",
        R"(English Español Deutsch Português Français)",
    };
    std::string joined = "(?i)";
    for (const std::string& m : members) {
      // "(?i)" is four characters long, so a longer `joined` already holds a member and needs a
      // bar first. The hosts are escaped above so that their dots match only dots.
      joined += joined.size() > 4 ? "|(?:" : "(?:";
      joined += m;
      joined += ')';
    }
    return Regex::fixed(joined);
  }();
  return set;
}

bool is_eligible(std::string_view paragraph) {
  // The markers meet lower-cased text, so each must be lower case itself, the one from the
  // settings included. "window." is wider than the `window\.addEventListener` of the line filter,
  // so script that passed the filter can still be turned away here.
  const std::string lower = text::to_lower(paragraph);
  for (std::string_view marker :
       {std::string_view("window."), settings::k_tag_manager_name, std::string_view("datalayer"),
        std::string_view("boomerang"), std::string_view("gtm-"), std::string_view("boomr"),
        std::string_view("<iframe")}) {
    if (detail::contains(lower, marker)) {
      return false;
    }
  }
  return text::word_count(paragraph) >= k_eligible_min_words;
}

// Needs at least one paragraph, since `front()` is read unchecked; both callers return early on an
// empty list. The result views into `paragraphs` and lives no longer than it.
std::string_view most_letters_of(const std::vector<std::string>& paragraphs) {
  std::vector<std::string_view> rest(paragraphs.begin() + 1, paragraphs.end());
  return pick_most_letters({paragraphs.front(), detail::count_letters(paragraphs.front())}, rest);
}

}  // namespace

std::string_view pick_most_letters(LetterCandidate first, const std::vector<std::string_view>& rest) {
  LetterCandidate best = first;
  for (std::string_view p : rest) {
    size_t n = detail::count_letters(p);
    // On a tie the later paragraph wins: with 120, 80 and 120 letters the third is returned.
    // `first.letters` is taken as given, so the caller must pass the count that belongs to its
    // paragraph.
    if (n >= best.letters) {
      best = {p, n};
    }
  }
  return best.paragraph;
}

std::string filter_research_site_lines(std::string_view content) {
  static const Regex post_furniture =
      Regex::fixed(R"((?i)^\s*(posted on|thanks|categories:|tags:|share on|subscribe|author:)\b)");
  // Under `(?i)` the leading `[A-Z]` takes lower case too, so "read more" is dropped just like
  // "Read More".
  static const Regex short_label = Regex::fixed(R"((?i)^[A-Z][A-Za-z0-9 ./'()-]{1,25}$)");
  static const Regex short_date = Regex::fixed(
      R"((?i)^\s*(on\s+)?(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\.?\s+\d{1,2},?\s+\d{4})");
  // `\w*` lets the three-letter stems take full names, as in "4 March 2024". `short_date` has no
  // such tail: it takes "Mar 4, 2024" but not "March 4, 2024".
  static const Regex long_date = Regex::fixed(
      R"((?i)^\s*\d{1,2}\s+(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{4}\s*(minute read\s*)?)");

  Paragraphs p = paragraphs_without(content, [](const std::string& line) {
    return post_furniture.is_match(line) || (text::word_count(line) <= k_label_max_words &&
                                             line.size() <= k_label_max_bytes && short_label.is_match(line));
  });
  if (p.list.empty()) {
    return page_as_is(p.page);
  }
  // The first paragraph that opens with a short date wins even over longer ones; letter counts
  // decide only when there is none.
  auto dated = std::find_if(p.list.begin(), p.list.end(),
                            [](const std::string& para) { return short_date.is_match(para); });
  std::string_view chosen = dated != p.list.end() ? std::string_view(*dated) : most_letters_of(p.list);
  // The leading date goes. A short one too: the summary's noise filter would otherwise drop
  // the whole paragraph as a date line ("Mar 4, 2024 ..." reads as one), leaving no summary.
  if (auto m = long_date.find(chosen)) {
    chosen = chosen.substr(m->end());
  } else if (auto d = short_date.find(chosen)) {
    chosen = chosen.substr(d->end());
  }
  return std::string(text::trim_ws(chosen));
}

std::string clean_analytics_noise(std::string_view content) {
  static const Regex symbols_only = Regex::fixed(R"(^[\s\W_]{0,40}$)");

  // A line of 40 dashes is dropped, one of 41 stays.
  Paragraphs p = paragraphs_without(content, [](const std::string& line) {
    return analytics_set().is_match(line) || symbols_only.is_match(line);
  });
  if (p.list.empty()) {
    return page_as_is(p.page);
  }
  const std::string* best = nullptr;
  size_t best_letters = 0;
  for (const std::string& para : p.list) {
    if (!is_eligible(para)) {
      continue;
    }
    size_t n = detail::count_letters(para);
    // Here a tie keeps the earlier paragraph, unlike in `pick_most_letters`, and a paragraph
    // without letters is never chosen, as 0 > 0 fails.
    if (n > best_letters) {
      best = &para;
      best_letters = n;
    }
  }
  // When no paragraph is eligible, the one with the most letters is taken from all of them, short
  // or script-like ones included.
  return best != nullptr ? *best : std::string(most_letters_of(p.list));
}

}  // namespace vt::summarizer
