/*
 * Picks the readable article text out of a blog page's raw markup. Scripts, styles, link tags and
 * comments are cut first, then a search for an Executive Summary heading decides the road: with
 * one, the opening prose of that section is taken; without one, headings and paragraphs are joined
 * in page order, or failing that the whole page is stripped of tags. Both roads return an empty
 * string when too few letters remain. The tests for script configuration and for prose work on
 * text alone and can be called separately.
 */
#include "engine/feeds/research_blog.hpp"

#include "engine/html/markup_scan.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace vt::feeds {
namespace {

constexpr size_t k_script_window_chars = 800;
constexpr float k_script_letter_share = 0.45f;
constexpr size_t k_prose_words = 12;
constexpr float k_prose_lower_share = 0.25f;
constexpr size_t k_second_paragraph_below = 240;
constexpr size_t k_letter_floor = 119;  // a result needs more letters than this
constexpr size_t k_min_paragraph_bytes = 10;
constexpr size_t k_section_max_bytes = 1500;

struct Counts {
  size_t letters = 0;
  size_t lower = 0;
};

// decode_at moves pos past the character it reads, which is what ends the loop. Lower case is
// counted only inside the letter test, so lower never exceeds letters.
Counts count_letters(std::string_view s) {
  Counts c;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = text::decode_at(s, pos);
    if (text::is_alphabetic(cp)) {
      ++c.letters;
      if (text::is_lowercase(cp)) {
        ++c.lower;
      }
    }
  }
  return c;
}

// Runs of space, tab, vertical tab, form feed and carriage return made one space; line feeds
// stay.
std::string collapse_inline_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_run = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\x0B' || c == '\f' || c == '\r') {
      if (!in_run) {
        out += ' ';
        in_run = true;
      }
      continue;
    }
    in_run = false;
    out += c;
  }
  return out;
}

// Tags become spaces, not nothing, so that words parted only by a tag stay apart; the runs of
// spaces this makes are then collapsed.
std::string clean_fragment(std::string_view fragment) {
  std::string s = collapse_inline_space(html::replace_tags(fragment, " "));
  return std::string(text::trim_ws(s));
}

// Used for paragraphs of the block route, where one hit drops the whole paragraph. The word
// boundaries make "subscribe" hit but not "subscribed".
const Regex& noise_re() {
  static const Regex re =
      Regex::fixed(R"((?i)\b(video|seekbar|volume|read the article|subscribe|captcha)\b)");
  return re;
}

bool is_candidate(std::string_view c) {
  static const Regex noise_with_email = Regex::fixed(
      R"((?i)\b(video|seekbar|volume|read the article|subscribe|captcha|your email)\b)");
  static const Regex product_nav = Regex::fixed(
      R"((?i)\b(related\s+products|code\s+to\s+cloud\s+platform|cortex|cortex\s+cloud|prisma|unit\s+42\s+incident\s+response|unit\s+42\s+ai\s+security\s+assessment)\b)");
  return !c.empty() && !noise_with_email.is_match(c) && !product_nav.is_match(c);
}

// Candidates from the section's lines when it has no paragraph elements.
std::vector<std::string> line_candidates(std::string_view section) {
  std::string s = html::replace_tags(html::break_block_tags(section), " ");
  std::vector<std::string> out;
  std::string open;
  // Neighbouring lines form one candidate and a blank line ends it: lines "a", "b", blank, "c"
  // give "a b" and "c". A group that is_candidate refuses is discarded.
  auto close_group = [&] {
    if (!open.empty()) {
      std::string c(text::trim_ws(open));
      if (is_candidate(c)) {
        out.push_back(std::move(c));
      }
      open.clear();
    }
  };
  size_t pos = 0;
  while (pos < s.size()) {
    size_t nl = s.find('\n', pos);
    size_t end = nl == std::string::npos ? s.size() : nl;
    std::string_view line = std::string_view(s).substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    std::string norm = collapse_inline_space(text::trim_ws(line));
    std::string_view t = text::trim_ws(norm);
    if (t.empty()) {
      close_group();
    } else {
      if (!open.empty()) {
        open += ' ';
      }
      open.append(t);
    }
    pos = nl == std::string::npos ? s.size() : nl + 1;
  }
  close_group();
  return out;
}

// heading_end must lie within the page, as substr throws past its end. An empty result is final:
// the caller does not go on to block_route.
std::string section_route(std::string_view page, size_t heading_end) {
  std::string_view rest = page.substr(heading_end);
  size_t section_end = rest.size();
  // The section stops at the nearer of the next h2 and the next h3; an h1 or h4 does not end it.
  for (auto [open, close] : {std::pair{"<h2", "</h2>"}, std::pair{"<h3", "</h3>"}}) {
    if (auto m = html::find_element_block(rest, open, close)) {
      section_end = std::min(section_end, m->start);
    }
  }
  std::string_view section = rest.substr(0, section_end);

  std::vector<std::string> candidates;
  html::for_each_element_block(section, "<p", "</p>", [&](const html::BlockMatch& m) {
    std::string c = clean_fragment(section.substr(m.inner_start, m.inner_end - m.inner_start));
    if (is_candidate(c)) {
      candidates.push_back(std::move(c));
    }
  });
  // Also reached when paragraphs exist but is_candidate refused them all.
  if (candidates.empty()) {
    candidates = line_candidates(section);
  }

  auto chosen = std::find_if(candidates.begin(), candidates.end(),
                             [](const std::string& c) { return is_prose_paragraph(c); });
  if (chosen == candidates.end()) {
    return {};
  }
  std::string text = *chosen;
  // A short opening is extended once: 180 bytes take in the next prose paragraph, 240 bytes stand
  // alone.
  if (text.size() < k_second_paragraph_below) {
    auto next = std::find_if(chosen + 1, candidates.end(),
                             [](const std::string& c) { return is_prose_paragraph(c); });
    if (next != candidates.end()) {
      text += ' ';
      text += *next;
    }
  }
  if (count_letters(text).letters <= k_letter_floor) {
    return {};
  }
  std::string collapsed = collapse_inline_space(text::trim_ws(text));
  return std::string(text::cut_at_boundary(collapsed, k_section_max_bytes));
}

std::string block_route(std::string_view page) {
  struct Block {
    size_t position;
    std::string text;
  };
  // Filled by kind, h2 then h3 then p, so the blocks are out of page order until they are sorted
  // by position.
  std::vector<Block> blocks;
  for (auto [open, close] : {std::pair{"<h2", "</h2>"}, std::pair{"<h3", "</h3>"}}) {
    html::for_each_element_block(page, open, close, [&](const html::BlockMatch& m) {
      std::string c = clean_fragment(page.substr(m.inner_start, m.inner_end - m.inner_start));
      if (!c.empty()) {
        blocks.push_back({m.start, std::move(c)});
      }
    });
  }
  html::for_each_element_block(page, "<p", "</p>", [&](const html::BlockMatch& m) {
    std::string c = clean_fragment(page.substr(m.inner_start, m.inner_end - m.inner_start));
    // Only paragraphs face the length and noise tests; a heading is kept whenever it has text.
    if (c.size() >= k_min_paragraph_bytes && !noise_re().is_match(c)) {
      blocks.push_back({m.start, std::move(c)});
    }
  });
  if (!blocks.empty()) {
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.position < b.position; });
    std::string joined;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i > 0) {
        joined += "\n\n";
      }
      joined += blocks[i].text;
    }
    if (count_letters(joined).letters > k_letter_floor) {
      return joined;
    }
  }
  // Reached with no blocks or with too few letters in them, for instance when the text sits in div
  // elements. No noise filter applies here.
  std::string all = clean_fragment(page);
  if (count_letters(all).letters > k_letter_floor) {
    return all;
  }
  return {};
}

}  // namespace

namespace detail {
namespace {

// Unicode white space at `pos`: its length in bytes, 0 when there is none.
size_t white_space_at(std::string_view s, size_t pos) {
  size_t next = pos;
  char32_t cp = text::decode_at(s, next);
  return text::is_white_space(cp) ? next - pos : 0;
}

size_t skip_white_space(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    size_t n = white_space_at(s, pos);
    if (n == 0) {
      break;
    }
    pos += n;
  }
  return pos;
}

// End of the tag "<[^>]+>" at `pos`, or npos.
size_t tag_end_at(std::string_view s, size_t pos) {
  if (pos + 1 >= s.size() || s[pos] != '<' || s[pos + 1] == '>') {
    return std::string_view::npos;
  }
  size_t gt = s.find('>', pos + 1);
  return gt == std::string_view::npos ? gt : gt + 1;
}

// A word compared case-insensitively as the caseless pattern would (the long s U+017F
// matches "s").
size_t word_end_at(std::string_view s, size_t pos, std::string_view word) {
  for (char w : word) {
    if (pos >= s.size()) {
      return std::string_view::npos;
    }
    char c = s[pos];
    char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lc == w) {
      ++pos;
    } else if (w == 's' && s.compare(pos, 2, "\xC5\xBF") == 0) {
      pos += 2;
    } else {
      return std::string_view::npos;
    }
  }
  return pos;
}

// pos must not be past the end of s, or compare throws. Only the name is checked, up to the digit;
// what follows it is left to the caller.
bool is_heading_tag_at(std::string_view s, size_t pos, bool closing) {
  std::string_view open = closing ? "</" : "<";
  if (s.compare(pos, open.size(), open) != 0) {
    return false;
  }
  pos += open.size();
  return pos + 1 < s.size() && (s[pos] == 'h' || s[pos] == 'H') && s[pos + 1] >= '1' &&
         s[pos + 1] <= '4';
}

// The end of the first match of
// "(?is)<h[1-4][^>]*>\s*(?:<[^>]+>)*\s*Executive\s+Summary\s*(?:<[^>]+>)*\s*</h[1-4]>":
// an h1 to h4 heading, tags allowed around the words. Written out by hand because the pattern
// rescans a whole run of tags from every heading opening inside it (quadratic).
}  // namespace

std::optional<size_t> find_exec_summary_heading_end(std::string_view s) {
  size_t from = 0;
  while (true) {
    size_t start = s.find('<', from);
    if (start == std::string_view::npos) {
      return std::nullopt;
    }
    if (!is_heading_tag_at(s, start, false)) {
      from = start + 1;
      continue;
    }
    // start + 3 is the byte after the digit. With no '>' left, no later heading could be completed
    // either, so the search ends.
    size_t gt = s.find('>', start + 3);
    if (gt == std::string_view::npos) {
      return std::nullopt;
    }
    size_t pos = skip_white_space(s, gt + 1);
    size_t last_tag = std::string_view::npos;
    for (size_t e; (e = tag_end_at(s, pos)) != std::string_view::npos;) {
      last_tag = pos;
      pos = e;
    }
    // Every heading opening before the run's last tag leads to this same position. One in
    // the last tag may skip white space after it and read further tags, so the next try
    // starts there.
    const size_t resume = last_tag == std::string_view::npos ? pos : last_tag;
    pos = skip_white_space(s, pos);
    pos = word_end_at(s, pos, "executive");
    // White space between the two words is required; a failed first word counts as no gap, which
    // also keeps npos out of the sum.
    size_t gap = pos == std::string_view::npos ? 0 : skip_white_space(s, pos) - pos;
    if (gap > 0) {
      pos = word_end_at(s, pos + gap, "summary");
      if (pos != std::string_view::npos) {
        pos = skip_white_space(s, pos);
        // Holds each position at which the run of tags may stop. With a closing b and then the
        // closing h2 after the words, these are before b, after b and after h2. Tried from the
        // back, the last fails and the middle one finds the closing heading.
        std::vector<size_t> tag_ends{pos};
        for (size_t e; (e = tag_end_at(s, tag_ends.back())) != std::string_view::npos;) {
          tag_ends.push_back(e);
        }
        // The tag group is greedy: the most tags after which the closing heading tag follows.
        for (size_t k = tag_ends.size(); k-- > 0;) {
          size_t at = skip_white_space(s, tag_ends[k]);
          if (is_heading_tag_at(s, at, true) && at + 4 < s.size() && s[at + 4] == '>') {
            return at + 5;
          }
        }
      }
    }
    from = std::max(resume, start + 1);
  }
}

}  // namespace detail

// A marker alone is not enough, since prose may quote one. The share divides letters by bytes, so
// with a marker 340 letters in an 800-byte window give 0.425 and true, while 400 give 0.5 and
// false.
bool looks_like_script_config(std::string_view text) {
  static constexpr std::array<std::string_view, 9> k_markers = {
      "var ",     "function(",   "ajax_url",   "<script",  "clientlibs",
      "webData.", "globalConfig", "navigator.", "document."};
  std::string_view window = text::take_chars(text, k_script_window_chars);
  bool marked = std::any_of(k_markers.begin(), k_markers.end(), [&](std::string_view m) {
    return window.find(m) != std::string_view::npos;
  });
  if (!marked) {
    return false;
  }
  float divisor = window.empty() ? 1.0f : static_cast<float>(window.size());
  float share = static_cast<float>(count_letters(window).letters) / divisor;
  return share < k_script_letter_share;
}

// "See Table 2." passes: it has a full stop and 6 of its 8 letters are lower case, 0.75. A line
// all in capitals fails on the share whatever its length. Text without letters is refused first,
// which also avoids dividing by zero.
bool is_prose_paragraph(std::string_view p) {
  Counts c = count_letters(p);
  if (c.letters == 0) {
    return false;
  }
  bool sentence_like = text::word_count(p) >= k_prose_words || p.find('.') != std::string_view::npos;
  float lower_share = static_cast<float>(c.lower) / static_cast<float>(c.letters);
  return sentence_like && lower_share >= k_prose_lower_share;
}

std::string clean_research_blog_html(std::string_view html) {
  // Script, style and comment contents go before the heading search, so a heading written inside
  // them is not taken for a real one.
  std::string page = html::replace_start_tags(html, "<link", "");
  page = html::replace_element_blocks(page, "<script", "</script>", "");
  page = html::replace_element_blocks(page, "<style", "</style>", "");
  page = html::replace_element_blocks(page, "<noscript", "</noscript>", "");
  page = html::replace_delimited(page, "<!--", "-->", "");

  if (auto end = detail::find_exec_summary_heading_end(page)) {
    return section_route(page, *end);
  }
  return block_route(page);
}

}  // namespace vt::feeds
