/*
 * Exports a time window of items and indicators, as CSV files or as a JSON document for the
 * webhook. Each export is described by a WindowQuery, which prepare_window completes with the day
 * count, the junk filter and the row limit. The CSV exports then share write_window_csv, which
 * streams rows through write_rows; the webhook builder reads its statement itself and keeps the
 * result in memory. The two console exports fix the window at 14 days and print a line, while the
 * write_ functions take the days from the caller and stay silent.
 */
#include "engine/exports/recent_exports.hpp"

#include "engine/exports/csv.hpp"
#include "shared/console.hpp"
#include "shared/strict_columns.hpp"

#include <fmt/format.h>

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace vt::exports {
namespace {

// The export of the console's fixed window.
constexpr int64_t k_export_days = 14;

// Ends right after ">= " because prepare_window appends the datetime expression there. The column
// order must match k_items_header, since values are written by position.
constexpr std::string_view k_items_select =
    "SELECT published_at, source, title, author, country, confidence, item_url, summary\n"
    "FROM items WHERE datetime(COALESCE(published_at, first_seen_at)) >= ";
constexpr std::string_view k_articles_select =
    "SELECT published_at, first_seen_at, source, title, author, country, confidence, item_url\n"
    "         FROM items\n"
    "         WHERE datetime(COALESCE(published_at, first_seen_at)) >= ";
constexpr std::string_view k_items_junk = "AND is_junk=0 ";
constexpr std::string_view k_items_order =
    "ORDER BY datetime(COALESCE(published_at, first_seen_at)) DESC LIMIT ?1";

// A macro, because adjacent string literals join at compile time and string_view constants do not.
// Both indicator queries share it, so the CSV and the webhook select by the same types and the
// same time rule.
#define VT_IOC_WINDOW_FROM                                  \
  "\n         FROM iocs i\n"                                \
  "         JOIN items it ON i.item_id = it.id\n"           \
  "         WHERE i.type IN ('ip','md5','sha1','sha256')\n" \
  "           AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= "

// Type and value stand first on purpose: k_ioc_required_columns counts required columns from the
// left, so moving them would apply the NULL check to others.
constexpr std::string_view k_iocs_select =
    "SELECT i.type, i.value, it.source, it.title, it.published_at, it.country, "
    "it.confidence" VT_IOC_WINDOW_FROM;
// build_webhook_iocs_json reads these columns by the fixed indexes 0 to 4.
constexpr std::string_view k_webhook_select =
    "SELECT i.type, i.value, it.source, it.title, it.published_at" VT_IOC_WINDOW_FROM;
#undef VT_IOC_WINDOW_FROM
constexpr std::string_view k_iocs_junk = "AND it.is_junk=0 ";
constexpr std::string_view k_iocs_order =
    "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC LIMIT ?1";

// The fragments of one query in the order they are joined; the window expression goes between
// select and junk. The views point at string literals, so they stay valid for the whole run.
struct WindowQuery {
  std::string_view select;
  std::string_view junk;
  std::string_view order;
};

// Items and articles share filter and order because both read the items table without an alias;
// the two indicator queries need the "it." forms.
constexpr WindowQuery k_items_query{k_items_select, k_items_junk, k_items_order};
constexpr WindowQuery k_articles_query{k_articles_select, k_items_junk, k_items_order};
constexpr WindowQuery k_iocs_query{k_iocs_select, k_iocs_junk, k_iocs_order};
constexpr WindowQuery k_webhook_query{k_webhook_select, k_iocs_junk, k_iocs_order};

// The header's length is also the number of columns write_rows reads, so a header and its SELECT
// must grow together.
constexpr std::array<std::string_view, 8> k_items_header{"published_at", "source",     "title",    "author",
                                                         "country",      "confidence", "item_url", "summary"};
constexpr std::array<std::string_view, 8> k_articles_header{
    "published_at", "first_seen_at", "source", "title", "author", "country", "confidence", "item_url"};
constexpr std::array<std::string_view, 7> k_iocs_header{"type",         "value",   "source",    "title",
                                                        "published_at", "country", "confidence"};
// The indicator's type and value are required; the item's columns may be NULL.
constexpr int k_ioc_required_columns = 2;

// The statement over the last `days` days; the day count is our own integer, never outside text.
Result<db::Statement> prepare_window(db::Database& db, const WindowQuery& q, int64_t days, bool include_junk,
                                     int64_t limit) {
  // With days = 14 and junk left out, the text ends in: >= datetime('now','-14 days') AND
  // is_junk=0 ORDER BY ... LIMIT ?1. The window and junk parts each bring the trailing space that
  // separates them from what follows.
  std::string sql(q.select);
  sql += fmt::format("datetime('now','-{} days') ", days);
  if (!include_junk) {
    sql += q.junk;
  }
  sql += q.order;
  auto st = TRY(db.prepare(sql));
  // The limit is the only bound parameter and keeps number 1 whether or not the junk filter is
  // present.
  st.bind(1, limit);
  return st;
}

// Copies the remaining rows of the statement to the CSV. The strings in `fields` own the text and
// are reused from row to row; `views` only points into them.
Result<void> write_rows(db::Statement& st, CsvWriter& csv, size_t columns, int required) {
  std::vector<std::string> fields(columns);
  std::vector<std::string_view> views(columns);
  while (TRY(st.step())) {
    for (size_t i = 0; i < columns; ++i) {
      const int col = static_cast<int>(i);
      // Columns left of `required` fail on NULL, the others turn NULL into an empty field. With
      // required = 2 a NULL value (column 1) is an error and a NULL source (column 2) is not; with
      // 0 each column may be NULL.
      fields[i] = col < required ? TRY(db::text_column(st, col))
                                 : TRY(db::optional_text_column(st, col)).value_or(std::string());
      // Taken again after each assignment, because assigning to a string can move its buffer and
      // leave an older view dangling.
      views[i] = fields[i];
    }
    TRY(csv.write_record(views));
  }
  return ok();
}

// Header, then one record per row, streamed. After a failed row the file keeps what came before.
Result<void> write_window_csv(db::Database& db, const WindowQuery& q, const std::string& out, int64_t limit,
                              bool include_junk, int64_t days, std::span<const std::string_view> header,
                              int required) {
  auto st = TRY(prepare_window(db, q, days, include_junk, limit));
  CsvWriter csv = TRY(CsvWriter::create(out));
  TRY(csv.write_record(header));
  // When a row fails, its error is the one returned and the result of close is dropped; otherwise
  // close decides, so a failure at closing is still reported.
  if (Result<void> rows = write_rows(st, csv, header.size(), required); !rows) {
    (void)csv.close();
    return rows;
  }
  return csv.close();
}

}  // namespace

Result<void> export_items_csv(db::Database& db, const std::string& out, int64_t limit, bool include_junk) {
  TRY(write_window_csv(db, k_items_query, out, limit, include_junk, k_export_days, k_items_header, 0));
  // Reached only after the file was closed without error.
  out_line(fmt::format("[+] Exported to {}", out));
  return ok();
}

Result<void> export_recent_iocs_csv(db::Database& db, const std::string& out, int64_t limit,
                                    bool include_junk) {
  TRY(write_iocs_csv(db, out, limit, include_junk, k_export_days));
  out_line(fmt::format("[+] Exported IOCs to {}", out));
  return ok();
}

Result<void> write_articles_csv(db::Database& db, const std::string& out, int64_t limit, bool include_junk,
                                int64_t days) {
  return write_window_csv(db, k_articles_query, out, limit, include_junk, days, k_articles_header, 0);
}

Result<void> write_iocs_csv(db::Database& db, const std::string& out, int64_t limit, bool include_junk,
                            int64_t days) {
  return write_window_csv(db, k_iocs_query, out, limit, include_junk, days, k_iocs_header,
                          k_ioc_required_columns);
}

Result<nlohmann::json> build_webhook_iocs_json(db::Database& db, bool include_junk, int64_t days,
                                               int64_t limit) {
  auto st = TRY(prepare_window(db, k_webhook_query, days, include_junk, limit));
  // Created as an array so that a window without rows gives {"iocs": []} and not null.
  nlohmann::json rows = nlohmann::json::array();
  while (TRY(st.step())) {
    // A plain json object writes its members in the byte order of their names.
    nlohmann::json row = nlohmann::json::object();
    // The same strictness as in the CSV: type and value must be text, the three item columns may
    // be NULL and become "".
    row["type"] = TRY(db::text_column(st, 0));
    row["value"] = TRY(db::text_column(st, 1));
    row["source"] = TRY(db::optional_text_column(st, 2)).value_or(std::string());
    row["title"] = TRY(db::optional_text_column(st, 3)).value_or(std::string());
    row["published_at"] = TRY(db::optional_text_column(st, 4)).value_or(std::string());
    rows.push_back(std::move(row));
  }
  nlohmann::json document = nlohmann::json::object();
  document["iocs"] = std::move(rows);
  return document;
}

}  // namespace vt::exports
