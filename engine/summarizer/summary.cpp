/*
 * Builds a short extractive summary from an article's plain text. summarize_article first asks
 * extract_summary_section for a ready-made section and returns that unchanged. Otherwise the text
 * goes through drop_noise_lines and then strip_title_byline_date; the order matters because the
 * second step looks only at the start of the text, where leftover chrome would hide the title. One
 * sentence is taken per paragraph, more come from the whole body if that gives too few, and the
 * joined result is cut to the byte limit.
 */
#include "engine/summarizer/summary.hpp"

#include "engine/html/markup_scan.hpp"
#include "engine/summarizer/sentences.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace vt::summarizer {
namespace {

using detail::split_on;

constexpr size_t k_section_max_bytes = 1000;
// Applies only to a section that ran to the end of the text without a "."; one that ends in "."
// may be shorter but still needs the five words.
constexpr size_t k_section_min_bytes = 30;
constexpr size_t k_section_min_words = 5;
// Up to this length, a sharing word anywhere in the line makes it noise: "Email was down for two
// hours." (29 bytes) is dropped, while a line of 40 bytes or more passes this test.
constexpr size_t k_social_line_max_bytes = 39;
constexpr size_t k_min_line_bytes = 6;
constexpr size_t k_title_compare_max_bytes = 200;

constexpr std::array<std::string_view, 9> k_headings = {"executive summary", "summary",      "overview",
                                                        "highlights",        "key findings", "key takeaways",
                                                        "key points",        "at a glance",  "in brief"};

// The noise lines, tested as one set: a line is noise when any member matches. (The eighth
// and the seventeenth are the same pattern.)
const Regex& noise_set() {
  static constexpr std::array<std::string_view, 19> k_noise = {
      R"(^\s*by\s+[A-Za-z][\w\-\.' ]{0,80}\s*$)",
      R"(^\s*\d{1,2}\s+(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{4}.*$)",
      R"(^\s*\d{1,2}:\d{2}\s*(am|pm)?\b.*$)",
      R"(^\s*minute read\s*$)",
      R"(^\s*table of contents\s*$)",
      R"(^\s*authors?\s*$)",
      R"(^\s*share( this)?\s*$)",
      R"(^\s*(flipboard|reddit|whatsapp|email|twitter|facebook|linkedin)\s*$)",
      R"(^\s*(flipboard|reddit|whatsapp|email|twitter|facebook|linkedin)\s*[:\-]?$)",
      R"(^\s*by\s+[A-Z][\w\.\-’' ]{1,80}\s*$)",
      R"(^\s*(updated|published|last\s+updated)\s*:?.*$)",
      R"(^\s*(\d{1,2}\s+[A-Za-z]{3,9}\s+\d{4})(.*)$)",
      R"(^\s*(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{1,2},\s+\d{4}.*$)",
      R"(^\s*\d{1,2}:\d{2}(\s*[ap]m)?\s*(ist|utc|gmt|et|pt)?\b.*$)",
      R"(^\s*minute\s+read\s*$)",
      R"(^\s*table\s+of\s+contents\s*$)",
      R"(^\s*(flipboard|reddit|whatsapp|email|twitter|facebook|linkedin)\s*$)",
      R"(^\s*editor[’']s\s+note\s*:?.*$)",
      R"(^\s*(get\s+in\s+touch|learn\s+more|talk\s+to\s+a\s+chrome(?:os)?\s*expert)\s*$)",
  };
  // Joined once, on first use, into a single case-insensitive alternation. Each pattern gets its
  // own group, so its anchors and alternatives stay apart from its neighbours'.
  static const Regex set = [] {
    std::string joined = "(?i)";
    for (std::string_view p : k_noise) {
      // The "(?i)" prefix is 4 bytes, so a longer string already holds a pattern and needs a "|"
      // before the next.
      if (joined.size() > 4) {
        joined += '|';
      }
      joined += "(?:";
      joined += p;
      joined += ')';
    }
    return Regex::fixed(joined);
  }();
  return set;
}

bool is_noise_line(std::string_view line) {
  static const Regex social =
      Regex::fixed(R"((?i)\b(flipboard|reddit|whatsapp|email|share|twitter|facebook|linkedin)\b)");
  static const Regex punctuation_only = Regex::fixed(R"(^[\s\W_]{0,40}$)");
  return noise_set().is_match(line) || (line.size() <= k_social_line_max_bytes && social.is_match(line)) ||
         punctuation_only.is_match(line) || line.size() < k_min_line_bytes;
}

// A list item's text without its bullet, number or dashes in front.
std::string_view strip_item_marker(std::string_view item) {
  // Markers are peeled off one character at a time until something else comes up, so mixed ones go
  // too: "(1) - Patch" becomes "Patch". An item made only of markers becomes empty.
  item = text::trim_ws(item);
  while (!item.empty()) {
    char c = item.front();
    if (c == ' ' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      item.remove_prefix(1);
    } else if (item.starts_with("\u2022")) {
      // U+2022 is three bytes in UTF-8, so the single-char test above cannot match it.
      item.remove_prefix(3);
    } else {
      break;
    }
  }
  return text::trim_ws(item);
}

// A sentence that announces a list (it ends with ":") takes the list's first item along.
std::string with_list_item(std::string sentence, std::string_view paragraph) {
  if (sentence.empty() || sentence.back() != ':') {
    return sentence;
  }
  // The first non-blank line is taken to be the announcing sentence itself and is passed over; the
  // next non-blank line is the item. With "Affected products:" and the lines "Affected products:",
  // "- Router A", "- Router B", the result is "Affected products: Router A".
  bool passed_first = false;
  for (std::string_view line : split_on(paragraph, "\n")) {
    if (text::is_blank(line)) {
      continue;
    }
    if (!passed_first) {
      passed_first = true;
      continue;
    }
    std::string_view item = strip_item_marker(line);
    if (!item.empty()) {
      sentence += ' ';
      sentence.append(item);
    }
    break;
  }
  return sentence;
}

std::string first_sentence(std::string_view paragraph) {
  std::string first;
  // Returning false stops the walk after one sentence. Without any sentence the result stays
  // empty, and summarize_article skips the paragraph.
  for_each_sentence(paragraph, [&](std::string_view s) {
    first = s;
    return false;
  });
  return first;
}

}  // namespace

std::optional<std::string> extract_summary_section(std::string_view input) {
  // The pair must be replaced before the lone "\r" below, or each CRLF would turn into two line
  // breaks.
  std::string s = html::replace_literal(input, "\r\n", "\n");
  std::replace(s.begin(), s.end(), '\r', '\n');
  const std::string_view all = s;

  size_t section = std::string_view::npos;
  // "<=" admits the empty last line of a text that ends in a line break. A heading needs only to
  // start the line, after any indent, so "Summary of findings" counts as well.
  for (size_t line_start = 0; line_start <= all.size() && section == std::string_view::npos;) {
    size_t nl = all.find('\n', line_start);
    std::string_view line =
        all.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
    std::string_view rest = text::trim_ws_start(line);
    for (std::string_view h : k_headings) {
      if (text::istarts_with_ascii(rest, h)) {
        // Offset just past the heading: for "  Summary: Bots" at the start of the text it is 0 + 2
        // (indent) + 7 = 9, the position of the colon.
        section = line_start + (line.size() - rest.size()) + h.size();
        break;
      }
    }
    if (nl == std::string_view::npos) {
      break;
    }
    line_start = nl + 1;
  }
  if (section == std::string_view::npos) {
    return std::nullopt;
  }

  std::string_view tail = all.substr(section);
  // Skips colons, hyphens, en and em dashes and white space. Line breaks count as white space, so
  // the section may begin on a later line than its heading.
  size_t pos = 0;
  while (pos < tail.size()) {
    size_t next = pos;
    char32_t c = text::decode_at(tail, next);
    if (!text::is_white_space(c) && c != ':' && c != '-' && c != 0x2013 && c != 0x2014) {
      break;
    }
    pos = next;
  }
  if (pos == tail.size()) {
    return std::nullopt;
  }

  // Copies up to and including the first ".", with each run of white space, line breaks included,
  // made one space. Without a "." the copy runs to the end of the text and relies on the size
  // limits below.
  std::string copy;
  bool in_space = false;
  while (pos < tail.size()) {
    size_t here = pos;
    char32_t c = text::decode_at(tail, pos);
    if (text::is_white_space(c)) {
      if (!in_space) {
        copy += ' ';
        in_space = true;
      }
      continue;
    }
    in_space = false;
    copy.append(tail.substr(here, pos - here));
    if (c == '.') {
      break;
    }
  }
  std::string_view trimmed = text::trim_ws(copy);
  if (trimmed.empty() || (trimmed.back() != '.' && trimmed.size() < k_section_min_bytes)) {
    return std::nullopt;
  }
  trimmed = text::cut_at_boundary(trimmed, k_section_max_bytes);
  // Counted after the cut. "Bots spread." passes the length test because of its full stop but
  // fails here with two words, and summarize_article then goes on to pick sentences itself.
  if (text::word_count(trimmed) < k_section_min_words) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string drop_noise_lines(std::string_view text) {
  std::string out;
  bool pending_break = false;
  for (std::string_view raw : text::split_lines(text)) {
    std::string_view line = text::trim_ws(raw);
    if (line.empty()) {
      pending_break = true;
      continue;
    }
    // A dropped line leaves pending_break as it was, so a paragraph break next to it survives:
    // "First line", blank, "Share", "Second line" gives two paragraphs. A dropped line alone does
    // not create a break.
    if (is_noise_line(line)) {
      continue;
    }
    if (!out.empty()) {
      out += pending_break ? "\n\n" : "\n";
    }
    pending_break = false;
    out.append(line);
  }
  return std::string(text::trim_ws(out));
}

std::string strip_title_byline_date(std::string_view title_in, std::string_view text_in) {
  static const Regex byline =
      Regex::fixed(R"((?is)^\s*(?:written\s+by|by)\s+[A-Z][\w .,'’\-]{2,80}\s*(?:[-–—|]\s*)?)");
  static const Regex date = Regex::fixed(
      R"((?is)^\s*[-–—]?\s*\d{1,2}[/-]\d{1,2}[/-]\d{2,4}\s*(?:[-–—]\s*in\s+[A-Za-z0-9 &/]+)?\s*(?:[-–—]\s*(download|read more))?\s*)");

  // Title, byline and date are tried in this order, each at the very start of what is left, so one
  // is found only when those before it are gone or absent.
  std::string_view body = text::trim_ws(text_in);
  const std::string_view title = text::trim_ws(title_in);
  if (!title.empty()) {
    const size_t n = std::min(title.size(), k_title_compare_max_bytes);
    // UTF-8 continuation bytes look like 10xxxxxx; a position on one would split a character. The
    // end of the text counts as a boundary.
    auto on_boundary = [](std::string_view s, size_t at) {
      return at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
    };
    // The short ASCII comparison comes first, so the whole body is lower-cased only when the start
    // already matches. The full match uses lower-cased copies but the cut is made in the original
    // body, hence the length and boundary checks there before substr.
    if (body.size() >= n && on_boundary(body, n) && on_boundary(title, n) &&
        text::iequals_ascii(body.substr(0, n), title.substr(0, n)) &&
        std::string_view(text::to_lower(body)).starts_with(text::to_lower(title)) &&
        title.size() <= body.size() && on_boundary(body, title.size())) {
      body = text::trim_ws_start(body.substr(title.size()));
    }
  }
  if (auto m = byline.find(body)) {
    body = body.substr(m->end());
  }
  if (auto m = date.find(body)) {
    body = body.substr(m->end());
  }
  return std::string(text::trim_ws_start(body));
}

std::string summarize_article(std::string_view title, std::string_view text, const SummaryLimits& limits) {
  if (auto section = extract_summary_section(text)) {
    return *section;
  }
  const std::string body = strip_title_byline_date(title, drop_noise_lines(text));

  std::vector<std::string> picked;
  // drop_noise_lines writes paragraph breaks as exactly "\n\n", which this split depends on. The
  // pieces are views into `body`, which has to stay alive during the loop.
  for (std::string_view part : split_on(body, "\n\n")) {
    if (picked.size() >= limits.max_sentences) {
      break;
    }
    std::string_view paragraph = text::trim_ws(part);
    if (paragraph.empty()) {
      continue;
    }
    std::string sentence = first_sentence(paragraph);
    if (!sentence.empty()) {
      picked.push_back(with_list_item(std::move(sentence), paragraph));
    }
  }

  // Tops up to min_sentences, not max_sentences: with three picked and a minimum of five, at most
  // two are added, after the picked ones rather than in text order. Keys carry no white space, so
  // a sentence wrapped over two lines equals its unwrapped form.
  if (picked.size() < limits.min_sentences) {
    std::unordered_set<std::string> seen;
    for (const auto& p : picked) {
      seen.insert(detail::without_white_space(p));
    }
    for_each_sentence(body, [&](std::string_view s) {
      if (picked.size() >= limits.min_sentences) {
        return false;
      }
      if (seen.insert(detail::without_white_space(s)).second) {
        picked.emplace_back(s);
      }
      return picked.size() < limits.min_sentences;
    });
  }

  std::string joined = fmt::format("{}", fmt::join(picked, " "));
  // The joined text is split afresh, so its sentence borders need not be those of `picked`. The
  // first sentence is left out only when another remains; a lone sentence is kept so the summary
  // does not end up empty.
  std::vector<std::string> again = split_sentences(joined);
  if (again.size() > 1) {
    joined = fmt::format("{}", fmt::join(again.begin() + 1, again.end(), " "));
  }
  // Trimmed after the cut, since the cut can leave a space at the end.
  return std::string(text::trim_ws(text::cut_at_boundary(joined, limits.max_chars)));
}

}  // namespace vt::summarizer
