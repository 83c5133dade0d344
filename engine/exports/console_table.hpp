#pragma once

#include <string>
#include <vector>

namespace vt::exports {

// A bordered console table: one blank each side of a cell, left-aligned, each column as wide
// as its widest line in terminal cells (text::display_width), no wrapping; a cell with line
// breaks (LF, CR LF or CR) takes one table line per text line.
class ConsoleTable {
 public:
  explicit ConsoleTable(std::vector<std::string> header) : m_header(std::move(header)) {}
  void add_row(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }
  // The whole table, every line ending in "\n".
  std::string render() const;

 private:
  std::vector<std::string> m_header;
  std::vector<std::vector<std::string>> m_rows;
};

}  // namespace vt::exports
