/*
 * Exports every stored indicator with its enrichment to a CSV file. The header record goes out
 * first, then one record per database row, and success is announced only after the file has closed
 * without error.
 */
#include "engine/exports/csv.hpp"
#include "engine/exports/ioc_exports.hpp"
#include "shared/console.hpp"

#include <fmt/format.h>

#include <array>

namespace vt::exports {

namespace {

// The left join keeps indicators that have no enrichment; their enrichment columns are null. The
// column order must match the indexes in write_ioc_rows and the header names in export_iocs_csv.
constexpr std::string_view k_csv_rows_sql =
    "SELECT i.type, i.value, e.vt_score, e.vt_hits, e.anyrun_tags, e.hybrid_tags, "
    "COALESCE(e.first_seen, i.first_seen_at), e.last_seen "
    "FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type "
    "ORDER BY i.type, i.value";

std::string integer_field(const db::Statement& st, int col) {
  // A null becomes an empty field, so it stays distinct from a stored 0.
  return st.is_null(col) ? std::string() : fmt::format("{}", st.get_int64(col));
}

Result<void> write_ioc_rows(db::Database& db, CsvWriter& csv) {
  auto st = TRY(db.prepare(k_csv_rows_sql));
  // Each record goes out as its row is read: the table is never held whole.
  while (TRY(st.step())) {
    const std::array<std::string, 8> fields{
        st.get_text(0), st.get_text(1), integer_field(st, 2), integer_field(st, 3),
        st.get_text(4), st.get_text(5), st.get_text(6),       st.get_text(7),
    };
    // The views point into fields, which must stay alive until the record is written.
    const std::array<std::string_view, 8> views{fields[0], fields[1], fields[2], fields[3],
                                                fields[4], fields[5], fields[6], fields[7]};
    TRY(csv.write_record(views));
  }
  return ok();
}

}  // namespace

Result<void> export_iocs_csv(db::Database& db, const std::string& out) {
  CsvWriter csv = TRY(CsvWriter::create(out));
  TRY(csv.write_record(
      {"type", "value", "vt_score", "vt_hits", "anyrun_tags", "hybrid_tags", "first_seen", "last_seen"}));
  if (Result<void> rows = write_ioc_rows(db, csv); !rows) {
    // The records read before the failure stay in the file.
    (void)csv.close();
    // Returns the first error; the result of the close is dropped so that it cannot replace it.
    return rows;
  }
  TRY(csv.close());
  out_line(fmt::format("[+] Exported IOC CSV: {}", out));
  return ok();
}

}  // namespace vt::exports
