/*
 * Draws a header and rows as a box-drawn text table in two passes: the first finds the width of
 * each column, the second writes the rules and padded lines. Both passes split cells with the same
 * function, and the padding relies on that. The header fixes the number of columns.
 */
#include "engine/exports/console_table.hpp"

#include "shared/text.hpp"

#include <algorithm>

namespace vt::exports {
namespace {

// Lines end at LF, CR LF or a lone CR, so no carriage return lands inside the table.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // Produces at least one line, even for an empty string, and a break at the end adds an empty
  // last line: "a\r\n" gives "a" and "".
  while (true) {
    size_t end = s.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(s.substr(start));
      break;
    }
    out.push_back(s.substr(start, end - start));
    // compare stops at the end of the string, so a final lone CR counts as one character.
    start = end + (s.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

// left, fill, crossing, right
struct Rule {
  // Strings rather than single chars, because each box-drawing symbol takes three bytes in UTF-8.
  const char* left;
  const char* fill;
  const char* cross;
  const char* right;
};

std::string rule_line(const std::vector<size_t>& widths, const Rule& r) {
  std::string out = r.left;
  for (size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) {
      out += r.cross;
    }
    // The extra 2 covers the blanks on both sides of a cell: a column 5 wide gets 7 fill symbols.
    out += text::repeat(r.fill, widths[c] + 2);
  }
  out += r.right;
  out += '\n';
  return out;
}

std::string row_lines(const std::vector<size_t>& widths, const std::vector<std::string>& cells) {
  std::vector<std::vector<std::string>> lines;
  size_t height = 1;
  for (size_t c = 0; c < widths.size(); ++c) {
    // A row shorter than the header is filled up with empty cells, and cells beyond the header's
    // columns are dropped.
    lines.push_back(split_lines(c < cells.size() ? cells[c] : std::string()));
    height = std::max(height, lines.back().size());
  }
  std::string out;
  for (size_t l = 0; l < height; ++l) {
    out += "\xE2\x94\x82";  // │
    for (size_t c = 0; c < widths.size(); ++c) {
      if (c > 0) {
        out += "\xE2\x94\x86";  // ┆
      }
      std::string cell = l < lines[c].size() ? lines[c][l] : std::string();
      out += ' ';
      out += cell;
      // The subtraction is unsigned, so no line may be wider than its column. This holds because
      // render has measured these same lines.
      out += std::string(widths[c] - text::display_width(cell), ' ');
      out += ' ';
    }
    out += "\xE2\x94\x82\n";
  }
  return out;
}

}  // namespace

std::string ConsoleTable::render() const {
  std::vector<size_t> widths(m_header.size(), 0);
  auto widen = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < widths.size() && c < cells.size(); ++c) {
      for (const auto& line : split_lines(cells[c])) {
        widths[c] = std::max(widths[c], text::display_width(line));
      }
    }
  };
  widen(m_header);
  for (const auto& r : m_rows) {
    widen(r);
  }
  std::string out = rule_line(widths, {"\xE2\x94\x8C", "\xE2\x94\x80", "\xE2\x94\xAC", "\xE2\x94\x90"});  // ┌─┬┐
  out += row_lines(widths, m_header);
  out += rule_line(widths, {"\xE2\x95\x9E", "\xE2\x95\x90", "\xE2\x95\xAA", "\xE2\x95\xA1"});  // ╞═╪╡
  for (size_t i = 0; i < m_rows.size(); ++i) {
    // Separators go only between rows, so a table without rows goes straight from the header rule
    // to the bottom border.
    if (i > 0) {
      out += rule_line(widths, {"\xE2\x94\x9C", "\xE2\x95\x8C", "\xE2\x94\xBC", "\xE2\x94\xA4"});  // ├╌┼┤
    }
    out += row_lines(widths, m_rows[i]);
  }
  out += rule_line(widths, {"\xE2\x94\x94", "\xE2\x94\x80", "\xE2\x94\xB4", "\xE2\x94\x98"});  // └─┴┘
  return out;
}

}  // namespace vt::exports
