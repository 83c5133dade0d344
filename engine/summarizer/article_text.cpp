#include "engine/summarizer/article_text.hpp"

#include "engine/html/document.hpp"
#include "engine/html/selector.hpp"
#include "engine/summarizer/text_parts.hpp"

#include <fmt/ranges.h>

#include <gumbo.h>
#include "engine/html/markup_scan.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <array>
#include <unordered_set>
#include <vector>

namespace vt::summarizer {
namespace {

constexpr size_t k_min_block_bytes = 40;
constexpr size_t k_short_line_words = 3;
constexpr size_t k_short_line_bytes = 60;
constexpr size_t k_chrome_words = 6;
constexpr size_t k_summary_max_bytes = 1200;
// How a block is read: a div is skipped when it wraps paragraphs or lists, and code-like blocks
// may hold rule text.
enum class BlockKind { div, code_like, plain };

BlockKind kind_of(const html::Element& e) {
  static const html::Selector divs = html::Selector::fixed("div");
  static const html::Selector code_like = html::Selector::fixed("pre, code, td, th");
  if (divs.matches(e)) {
    return BlockKind::div;
  }
  return code_like.matches(e) ? BlockKind::code_like : BlockKind::plain;
}

// A block whose only child node (comments aside) is another block of the same kind has exactly
// that block's text, so both yield the same block text and the inner one is dropped as a
// duplicate. Skipping the wrapper instead gives the same result and keeps deep chains of
// wrappers linear.
bool is_wrapper_of_same_kind(const html::Element& e, BlockKind kind) {
  static const html::Selector blocks = html::Selector::fixed("p, div, li, pre, code, td, th");
  const GumboVector& kids = e.node()->v.element.children;
  const GumboNode* only = nullptr;
  for (unsigned i = 0; i < kids.length; ++i) {
    const auto* c = static_cast<const GumboNode*>(kids.data[i]);
    if (c->type == GUMBO_NODE_COMMENT) {
      continue;
    }
    if (only != nullptr) {
      return false;
    }
    only = c;
  }
  if (only == nullptr || (only->type != GUMBO_NODE_ELEMENT && only->type != GUMBO_NODE_TEMPLATE)) {
    return false;
  }
  html::Element child(only);
  return blocks.matches(child) && kind_of(child) == kind;
}

struct Block {
  html::Element element;
  BlockKind kind;
  bool wraps_blocks = false;  // a div with a paragraph, list item, list or top heading below
  size_t outer_div = k_none;  // index of the nearest enclosing div block
  static constexpr size_t k_none = static_cast<size_t>(-1);
};

// The blocks below the container in document order, each div marked when it wraps
// paragraphs, in one walk: a match marks its enclosing divs upwards until one already marked,
// so deep nesting costs linear time.
std::vector<Block> collect_blocks(const html::Element& container) {
  static const html::Selector blocks_sel = html::Selector::fixed("p, div, li, pre, code, td, th");
  static const html::Selector wraps_sel = html::Selector::fixed("p, li, h1, h2, ul, ol");
  struct Frame {
    const GumboVector* kids;
    unsigned next;
    size_t div;  // nearest enclosing div block of the children
  };
  std::vector<Block> blocks;
  std::vector<Frame> stack;
  stack.push_back({&container.node()->v.element.children, 0, Block::k_none});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* n = static_cast<const GumboNode*>(f.kids->data[f.next++]);
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) {
      continue;
    }
    size_t enclosing = f.div;
    html::Element e(n);
    if (wraps_sel.matches(e)) {
      for (size_t d = enclosing; d != Block::k_none && !blocks[d].wraps_blocks; d = blocks[d].outer_div) {
        blocks[d].wraps_blocks = true;
      }
    }
    size_t div_for_children = enclosing;
    if (blocks_sel.matches(e)) {
      BlockKind kind = kind_of(e);
      blocks.push_back({e, kind, false, enclosing});
      if (kind == BlockKind::div) {
        div_for_children = blocks.size() - 1;
      }
    }
    if (n->v.element.children.length > 0) {
      stack.push_back({&n->v.element.children, 0, div_for_children});
    }
  }
  return blocks;
}

// Detection rules (YARA, Sigma, Snort/Suricata) quoted in code-like blocks.
bool looks_like_rule_text(std::string_view text) {
  static constexpr std::array<std::string_view, 18> k_markers = {
      "rule ",  "condition:", "strings:",  "meta:",      "title:",     "logsource:",
      "detection:", "level:", "falsepositives:", "alert tcp", "alert udp", "alert icmp",
      "alert http", "sid:",   "rev:",      "msg:",       "content:",   "flow:"};
  if (text.find('$') != std::string_view::npos) {
    return true;
  }
  std::string lower = text::to_lower(text);
  for (auto m : k_markers) {
    if (lower.find(m) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool is_noise_line(std::string_view line) {
  static const Regex script_noise = Regex::fixed(
      R"((?xi) ^\s*(;?NREUM|window\.|dataLayer|gtag|Optanon|OneTrust|document\.|cookie)\b)");
  static const Regex css_rule = Regex::fixed(R"((?i)^\s*[@.#]?[[:alnum:]_\-]+\s*\{[^}]*\}\s*$)");
  static const Regex braces = Regex::fixed(R"(^\s*[{};]+\s*$)");
  return script_noise.is_match(line) || css_rule.is_match(line) || braces.is_match(line);
}

// Rule text keeps its lines as written, so rule detection finds whole rules in the stored
// text: each line its indentation (YAML's structure), inner blank lines included. Only white
// space at line ends and blank lines at the block's start and end go.
std::optional<std::string> rule_block_text(std::string_view raw) {
  std::vector<std::string_view> lines;
  for (std::string_view line : text::split_lines(raw)) {
    lines.push_back(text::trim_ws_end(line));
  }
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && lines[first].empty()) {
    ++first;
  }
  while (last > first && lines[last - 1].empty()) {
    --last;
  }
  std::string out;
  for (size_t i = first; i < last; ++i) {
    if (i > first) {
      out += '\n';
    }
    out.append(lines[i]);
  }
  if (out.size() < k_min_block_bytes) {
    return std::nullopt;
  }
  return out;
}

// The block text made of an element's text: nothing when the block yields no text.
std::optional<std::string> block_text(std::string_view element_text, BlockKind kind) {
  std::string raw = detail::replace_nbsp(element_text);
  std::string_view whole = text::trim_ws(raw);
  if (whole.empty()) {
    return std::nullopt;
  }
  if (kind == BlockKind::code_like && looks_like_rule_text(whole)) {
    return rule_block_text(raw);
  }
  std::vector<std::string> lines;
  for (std::string_view line : text::split_lines(whole)) {
    line = text::trim_ws(line);
    if (line.empty()) {
      continue;
    }
    if (is_noise_line(line)) {
      continue;
    }
    if (text::word_count(line) < k_short_line_words && line.size() < k_short_line_bytes) {
      continue;
    }
    lines.emplace_back(line);
  }
  if (lines.empty()) {
    return std::nullopt;
  }
  std::string joined = fmt::format("{}", fmt::join(lines, " "));
  std::string out(text::trim_ws(joined));
  if (out.size() < k_min_block_bytes) {
    return std::nullopt;
  }
  return out;
}

// Drops a second sentence that repeats the first (a teaser line followed by the same lead).
std::string drop_repeated_first_sentence(std::string joined) {
  size_t ends[2];
  size_t found = 0;
  for (size_t i = 0; i < joined.size() && found < 2; ++i) {
    char c = joined[i];
    if (c == '.' || c == '!' || c == '?') {
      ends[found++] = i + 1;
    }
  }
  if (found < 2) {
    return joined;
  }
  std::string_view all = joined;
  std::string_view first = text::trim_ws(all.substr(0, ends[0]));
  std::string_view second = text::trim_ws(all.substr(ends[0], ends[1] - ends[0]));
  if (line_dedup_key(first) != line_dedup_key(second)) {
    return joined;
  }
  std::string out(first);
  out.append(all.substr(ends[1]));
  return out;
}

}  // namespace

std::string line_dedup_key(std::string_view s) {
  std::string lower = text::to_lower(text::trim_ws(s));
  std::string out;
  out.reserve(lower.size());
  text::for_each_word(lower, [&](std::string_view w) {
    if (!out.empty()) {
      out += ' ';
    }
    out.append(w);
  });
  return out;
}

std::string collapse_line_spaces(std::string_view line) {
  return std::string(text::trim_ws(detail::collapse_space_runs(text::trim_ws(line))));
}

std::string html_to_article_text(std::string_view html) {
  static const std::array<html::Selector, 5> containers = {
      html::Selector::fixed("article"), html::Selector::fixed("main"),
      html::Selector::fixed("[role=main]"),
      html::Selector::fixed(
          ".post-content,.entry-content,.article-body,.story-body,.content,.post-body,#content"),
      html::Selector::fixed("body")};

  auto doc = html::Document::parse(html);
  std::optional<html::Element> container;
  for (const auto& sel : containers) {
    container = doc.select_first(sel);
    if (container) {
      break;
    }
  }
  if (!container) {
    return {};
  }

  // Nested blocks each yield their whole text, so a hostile page of nested wrappers would make
  // the work (and the result) grow with nesting depth times page size. Reading stops once the
  // blocks read have cost a few times the page's size, counting each node visited and each
  // text byte; real pages stay far below.
  size_t budget = html::nested_text_budget(html.size());
  std::unordered_set<std::string> seen;
  std::vector<std::string> taken;
  for (const Block& block : collect_blocks(*container)) {
    if (block.wraps_blocks || is_wrapper_of_same_kind(block.element, block.kind)) {
      continue;
    }
    std::optional<std::string> raw = block.element.text_within(budget);
    if (!raw) {
      break;
    }
    auto t = block_text(*raw, block.kind);
    if (!t) {
      continue;
    }
    if (seen.insert(line_dedup_key(*t)).second) {
      taken.push_back(std::move(*t));
    }
  }

  size_t first_prose = 0;
  while (first_prose < taken.size() && text::word_count(taken[first_prose]) <= k_chrome_words) {
    ++first_prose;
  }
  if (first_prose == taken.size()) {
    first_prose = 0;  // no block long enough: keep them all
  }
  taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(first_prose));
  if (taken.empty()) {
    return {};
  }
  return drop_repeated_first_sentence(fmt::format("{}", fmt::join(taken, "\n\n")));
}

std::optional<std::string> html_blocks_to_text(std::string_view html) {
  static const Regex exec_heading = Regex::fixed(R"((?i)^\s*executive\s+summary\s*$)");
  static const Regex takeaway_heading = Regex::fixed(R"((?i)^\s*the\s+takeaway\s*$)");

  const std::vector<std::string> paragraphs =
      detail::markup_paragraphs(html, collapse_line_spaces, detail::Comments::as_tags);

  size_t heading = paragraphs.size();
  for (size_t i = 0; i < paragraphs.size() && heading == paragraphs.size(); ++i) {
    if (exec_heading.is_match(paragraphs[i])) {
      heading = i;
    }
  }
  for (size_t i = 0; i < paragraphs.size() && heading == paragraphs.size(); ++i) {
    if (takeaway_heading.is_match(paragraphs[i])) {
      heading = i;
    }
  }
  if (heading == paragraphs.size()) {
    return std::nullopt;
  }

  std::string result;
  size_t marks = 0;
  for (size_t i = heading + 1; i < paragraphs.size(); ++i) {
    std::string_view p = text::trim_ws(paragraphs[i]);
    if (p.empty()) {
      continue;
    }
    std::string lower = text::to_lower(p);
    std::string_view l = lower;
    if (l.starts_with("additional resources") || l.starts_with("about unit 42") ||
        l.starts_with("about unit42") || l.starts_with("tags ") || l == "tags") {
      break;
    }
    if (!result.empty()) {
      result += ' ';
    }
    result.append(p);
    for (char c : p) {
      marks += (c == '.' || c == '!' || c == '?') ? 1 : 0;
    }
    if (marks > 3) {
      break;
    }
  }
  if (result.empty()) {
    return std::nullopt;
  }
  return std::string(text::cut_at_boundary(result, k_summary_max_bytes));
}

}  // namespace vt::summarizer
