/*
 * Carries out three commands on the artifacts stored with items: adding one, listing those of an
 * item and exporting those of one kind as a file of JSON lines. Adding and exporting check the
 * kind before they touch the database, and adding ends in insert_artifact. Listing and exporting
 * step through a query and handle each row as it arrives, so a failure midway leaves earlier
 * output in place.
 */
#include "engine/rules/artifact_commands.hpp"

#include "engine/rules/artifacts.hpp"
#include "engine/store/items.hpp"
#include "shared/console.hpp"
#include "shared/fileio.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>

namespace vt::rules {

namespace {

// length() counts characters for text but bytes for a blob, hence the cast: "é" in UTF-8 counts as
// 2. An unknown URL makes the subquery NULL, which matches no row.
constexpr std::string_view k_list_sql =
    "SELECT kind, name, length(CAST(content AS BLOB)) FROM artifacts "
    "WHERE item_id = (SELECT id FROM items WHERE item_url=?1) ORDER BY kind, name";

// The WHERE clause is already open here, so the optional pieces begin with AND. Numbered
// parameters let ?3 be left out without shifting ?2.
constexpr std::string_view k_export_head =
    "SELECT a.kind, a.name, a.content, it.source, it.title, it.published_at, it.item_url "
    "FROM artifacts a JOIN items it ON it.id = a.item_id WHERE a.kind = ?1 ";
// An item's time is its publication, else when it was first seen.
constexpr std::string_view k_export_days =
    " AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= datetime('now', ?3) ";
constexpr std::string_view k_export_no_junk = " AND it.is_junk=0 ";
// SQLite treats NULL as smallest, so items whose time cannot be read come last. A negative LIMIT
// means no limit.
constexpr std::string_view k_export_tail =
    "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC LIMIT ?2";

// A column that must hold text; NULL is an error naming the column.
Result<std::string> required_text(const db::Statement& st, int col, std::string_view name) {
  if (st.is_null(col)) {
    return Error(fmt::format("column {} ({}) is NULL where text is required", col, name),
                 ErrorKind::database);
  }
  return st.get_text(col);
}

Result<void> write_export_rows(db::Statement& st, fileio::OutputFile& file) {
  std::string line;
  while (TRY(st.step())) {
    // Keys sorted by name: content, item_url, kind, name, published_at, source, title.
    nlohmann::json record = nlohmann::json::object();
    record["kind"] = TRY(required_text(st, 0, "kind"));
    record["name"] = TRY(required_text(st, 1, "name"));
    record["content"] = TRY(required_text(st, 2, "content"));
    // These three columns skip the NULL check, so a NULL in them does not end the export with the
    // required-text error.
    record["source"] = st.get_text(3);
    record["title"] = st.get_text(4);
    record["published_at"] = st.get_text(5);
    record["item_url"] = TRY(required_text(st, 6, "item_url"));
    // An indent of -1 keeps the record on one line, and line breaks inside content are escaped.
    // The replace handler substitutes invalid UTF-8, where the default would throw.
    line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    TRY(file.write(line));
  }
  return ok();
}

}  // namespace

std::string reading_file_context(const std::string& path) {
  return fmt::format("reading file {}", path);
}

Result<void> add_item_artifact(db::Database& db, const std::string& item_url, const std::string& kind,
                               const std::string& name, const std::optional<std::string>& file,
                               const std::optional<std::string>& content) {
  TRY(require_artifact_kind(kind));
  // Looking up the item before reading the file means an unknown URL fails without file access.
  const int64_t item_id = TRY(store::item_id_for_url(db, item_url));
  std::string text;
  // The file wins when both sources are given; with neither, text stays empty and the blank check
  // rejects it.
  if (file) {
    auto read = paths::read_text_file(*file);
    if (!read) {
      return std::move(read).error().context(reading_file_context(*file));
    }
    text = std::move(read).value();
  } else if (content) {
    text = *content;
  }
  if (text::is_blank(text)) {
    return make_error("artifact content is empty; provide --file or --content");
  }
  // The returned flag is dropped, so an artifact that was already stored also counts as success.
  TRY(insert_artifact(db, item_id, kind, name.empty() ? kind : name, text));
  return ok();
}

Result<void> list_item_artifacts(db::Database& db, const std::string& item_url) {
  auto st = TRY(db.prepare(k_list_sql));
  st.bind(1, item_url);
  out("Artifacts for {}", item_url);
  while (TRY(st.step())) {
    std::string name = TRY(required_text(st, 1, "name"));
    out(" - {}: {} ({} bytes)", st.get_text(0), name, st.get_int64(2));
  }
  return ok();
}

Result<void> export_artifacts_ndjson(db::Database& db, const std::string& kind, const std::string& out,
                                     int64_t days, bool include_junk, int64_t limit) {
  TRY(require_artifact_kind(kind));
  std::string sql(k_export_head);
  // Zero or negative days turn the filter off. The same test guards the binding below, because ?3
  // exists only when this piece is added; 7 is bound as "-7 days".
  if (days >= 1) {
    sql += k_export_days;
  }
  sql += ' ';
  if (!include_junk) {
    sql += k_export_no_junk;
  }
  sql += k_export_tail;
  auto st = TRY(db.prepare(sql));
  st.bind(1, kind).bind(2, limit);
  if (days >= 1) {
    st.bind(3, fmt::format("-{} days", days));
  }
  // The file is created after the kind check and the prepare, so a failure in either leaves an
  // existing file untouched.
  auto file = TRY(fileio::OutputFile::create(out));
  // The row error is the one returned; the result of close is dropped so it cannot hide the cause.
  if (Result<void> rows = write_export_rows(st, file); !rows) {
    // The records written before the failure stay in the file.
    (void)file.close();
    return rows;
  }
  return file.close();
}

}  // namespace vt::rules
