/*
 * Builds each CSV record as text in memory, quoting fields where needed, and passes it to the
 * output file in one write.
 */
#include "engine/exports/csv.hpp"

namespace vt::exports {

void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  // Doubling the inner quotes turns a"b into "a""b".
  for (char c : field) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

void append_csv_record(std::string& out, std::span<const std::string_view> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) {
      out += ',';
    }
    append_csv_field(out, fields[i]);
  }
  out += '\n';
}

Result<CsvWriter> CsvWriter::create(const std::filesystem::path& path) {
  return CsvWriter(TRY(fileio::OutputFile::create(path)));
}

Result<void> CsvWriter::write_record(std::span<const std::string_view> fields) {
  // The buffer is a member so that its storage can be reused from record to record.
  m_record.clear();
  append_csv_record(m_record, fields);
  return m_file.write(m_record);
}

}  // namespace vt::exports
