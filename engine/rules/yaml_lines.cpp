/*
 * Sorts lines into blank, comment, list item, key or other by their first characters, so that rule
 * detection can cut YAML out of prose without parsing it. The facts of each line feed the boundary
 * test, which also needs to know whether the line before was blank, and the root check, which
 * rejects windows before the costlier strict read. Dedenting is separate and works on whole text.
 * No state is kept between calls.
 */
#include "engine/rules/yaml_lines.hpp"

#include "shared/text.hpp"

#include <algorithm>

namespace vt::rules {
namespace {

bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// Characters that cannot start a plain key (YAML indicators and quotes).
bool starts_no_plain_key(char c) {
  constexpr std::string_view k_indicators = "-?:,[]{}#&*!|>'\"%@`";
  return k_indicators.find(c) != std::string_view::npos;
}

bool is_document_marker(std::string_view line) {
  // The size test also guards line[3]. "--- x" is a marker, "----" is not.
  return (line.starts_with("---") || line.starts_with("...")) &&
         (line.size() == 3 || is_space_or_tab(line[3]));
}

}  // namespace

// The returned key is a view into the given line, so the line's text must outlive the facts.
LineFacts line_facts(std::string_view line) {
  LineFacts f;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (text::is_blank(line)) {
    return f;
  }
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') {
    ++i;
  }
  f.indent = static_cast<uint32_t>(i);
  std::string_view rest = line.substr(i);
  f.shape = LineShape::other;
  if (text::trim_ws_start(rest).size() != rest.size()) {
    return f;  // indented with a tab or other white space
  }
  if (rest[0] == '#') {
    f.shape = LineShape::comment;
    return f;
  }
  if (rest[0] == '-' && (rest.size() == 1 || is_space_or_tab(rest[1]))) {
    f.shape = LineShape::list_item;
    return f;
  }
  if (starts_no_plain_key(rest[0])) {
    return f;
  }
  // The key runs to the first ":" that is followed by white space or the end; white space is
  // allowed only right before that ":".
  auto value_colon = [&](size_t k) {
    return rest[k] == ':' && (k + 1 == rest.size() || is_space_or_tab(rest[k + 1]));
  };
  for (size_t k = 0; k < rest.size(); ++k) {
    if (is_space_or_tab(rest[k])) {
      size_t next = rest.find_first_not_of(" \t", k);
      if (next == std::string_view::npos || !value_colon(next)) {
        return f;
      }
      f.shape = LineShape::key;
      f.key = rest.substr(0, k);
      return f;
    }
    if (value_colon(k)) {
      f.shape = LineShape::key;
      f.key = rest.substr(0, k);
      return f;
    }
  }
  return f;
}

bool is_yaml_boundary(std::string_view line, const LineFacts& facts, bool after_blank) {
  if (is_document_marker(line)) {
    return true;
  }
  // Unindented text right below a YAML line may continue it, so it counts as prose only after a
  // blank line.
  return after_blank && facts.shape == LineShape::other && facts.indent == 0 && !line.empty() &&
         text::trim_ws_start(line).size() == line.size();
}

std::string dedent(std::string_view text) {
  size_t common = std::string_view::npos;
  for (size_t start = 0; start < text.size() && common != 0;) {
    size_t lf = text.find('\n', start);
    std::string_view line =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!text::is_blank(line)) {
      // Blank lines have no say in the common indent: indents of 4 and 6 with an empty line
      // between give 4.
      common = std::min(common, line.find_first_not_of(' '));
    }
    start = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  if (common == 0 || common == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    size_t skip = 0;
    // A blank line may be shorter than the common indent, so the skip stops at its end.
    while (skip < common && start + skip < end && text[start + skip] == ' ') {
      ++skip;
    }
    out.append(text.substr(start + skip, end - start - skip));
    if (lf != std::string_view::npos) {
      out.push_back('\n');
    }
    start = end + 1;
  }
  return out;
}

bool may_have_sigma_root(const std::vector<LineFacts>& facts, size_t begin, size_t end) {
  size_t i = begin;
  while (i < end && (facts[i].shape == LineShape::blank || facts[i].shape == LineShape::comment)) {
    ++i;
  }
  if (i == end) {
    return false;  // no content: no mapping at the root
  }
  // True means undecided, leaving the answer to the strict read; only false is final.
  if (facts[i].shape != LineShape::key) {
    return true;
  }
  const uint32_t root = facts[i].indent;
  size_t detection = 0;
  size_t title = 0;
  size_t logsource = 0;
  for (; i < end; ++i) {
    const LineFacts& f = facts[i];
    // Deeper lines are nested values, and a list item at root indent can belong to the key above
    // it.
    if (f.indent != root || f.shape == LineShape::blank || f.shape == LineShape::comment ||
        f.shape == LineShape::list_item) {
      continue;
    }
    if (f.shape == LineShape::other) {
      return true;
    }
    detection += f.key == "detection" ? 1 : 0;
    title += f.key == "title" ? 1 : 0;
    logsource += f.key == "logsource" ? 1 : 0;
  }
  // A repeated root key fails the strict read, hence the upper limits.
  return detection == 1 && title <= 1 && logsource <= 1 && title + logsource >= 1;
}

}  // namespace vt::rules
