#pragma once

// The CSV form of every export file: UTF-8 without byte-order mark, comma-separated, each
// record ended by one line feed; a field is put in double quotes only when it holds a comma,
// a double quote, a carriage return or a line feed, a double quote inside it written twice
// (RFC 4180 quoting). An absent value is an empty field.

#include "shared/fileio.hpp"
#include "shared/result.hpp"

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vt::exports {

// Appends one field in that form.
void append_csv_field(std::string& out, std::string_view field);

// Appends the fields joined by commas, then the line feed.
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

// Writes records to a file as they come, through a buffer.
class CsvWriter {
 public:
  // Creates or truncates the file; the folder is not created (a missing one is the system's
  // error).
  static Result<CsvWriter> create(const std::filesystem::path& path);

  Result<void> write_record(std::span<const std::string_view> fields);
  Result<void> write_record(std::initializer_list<std::string_view> fields) {
    return write_record(std::span<const std::string_view>(fields.begin(), fields.size()));
  }
  // Flushes and closes; the first write or close error.
  Result<void> close() { return m_file.close(); }

 private:
  explicit CsvWriter(fileio::OutputFile file) : m_file(std::move(file)) {}
  fileio::OutputFile m_file;
  std::string m_record;
};

}  // namespace vt::exports
