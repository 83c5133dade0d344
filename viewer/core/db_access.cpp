/*
 * Runs the viewer's list queries and moves complete results into the application state. Rows are
 * collected in a local vector and swapped in only after the last one was read, so an error halfway
 * leaves the old list on show. Items and bookmarks share one row reader and therefore one column
 * order. Toggling a bookmark writes first and then refreshes the lists that may show the item.
 */
#include "viewer/core/db_access.hpp"

#include "viewer/core/app_state.hpp"
#include "viewer/core/pub_date.hpp"
#include "viewer/core/search.hpp"
#include "viewer/core/strict_columns.hpp"

#include <fmt/format.h>

namespace vt::viewer {
namespace {

// The column order is fixed by read_item_row, which reads by position. datetime() brings the
// stored date forms to one comparable form; a text it cannot read gives NULL, which SQLite sorts
// last in descending order.
constexpr std::string_view k_item_list =
    "SELECT id, IFNULL(title, '') AS title, item_url AS url, confidence, source, "
    "COALESCE(published_at, first_seen_at, CURRENT_TIMESTAMP) AS pub, bookmarked "
    "FROM items ORDER BY datetime(pub) DESC LIMIT ?1";

constexpr std::string_view k_bookmark_list =
    "SELECT id, IFNULL(title, '') AS title, item_url AS url, confidence, source, "
    "COALESCE(published_at, first_seen_at, CURRENT_TIMESTAMP) AS pub, bookmarked "
    "FROM items WHERE bookmarked = 1 ORDER BY datetime(pub) DESC LIMIT ?1";

// The left join keeps IOCs that have no enrichment, with NULL in the last three columns, which is
// why those are read as optional. LOWER excludes "URL" and "url" alike.
constexpr std::string_view k_ioc_list =
    "SELECT i.item_id, i.value, i.type, e.vt_hits, e.first_seen, e.enriched_at "
    "FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type "
    "WHERE LOWER(i.type) != 'url' ORDER BY i.id DESC LIMIT ?1";

constexpr std::string_view k_count_items = "SELECT COUNT(*) FROM items";

// Any stored value other than 1, NULL included, becomes 1, so the flag is a clean 0 or 1 after the
// first toggle.
constexpr std::string_view k_toggle_bookmark =
    "UPDATE items SET bookmarked = CASE WHEN bookmarked = 1 THEN 0 ELSE 1 END WHERE id = ?1";

Result<UiItemRow> read_item_row(const db::Statement& st, const NowFn& now) {
  UiItemRow row;
  row.id = TRY(int_column(st, 0));
  row.title = TRY(text_column(st, 1));
  row.url = TRY(text_column(st, 2));
  row.confidence = TRY(optional_text_column(st, 3));
  row.source = TRY(text_column(st, 4));
  row.pub = normalise_pub_date(TRY(text_column(st, 5)), now());
  row.bookmarked = TRY(int_column(st, 6)) != 0;
  return row;
}

Result<std::vector<UiItemRow>> load_items_with(db::Database& db, std::string_view sql, int64_t limit,
                                               const NowFn& now) {
  db::Statement st = TRY(db.prepare(sql));
  st.bind(1, limit);
  std::vector<UiItemRow> rows;
  // Both the step and the row can fail; either returns at once and drops the rows gathered so far.
  while (TRY(st.step())) {
    rows.push_back(TRY(read_item_row(st, now)));
  }
  return rows;
}

Result<int64_t> count_items(db::Database& db) {
  db::Statement st = TRY(db.prepare(k_count_items));
  if (!TRY(st.step())) {
    return db::no_rows_error();
  }
  return int_column(st, 0);
}

}  // namespace

Result<std::vector<UiItemRow>> load_item_list(db::Database& db, int64_t limit, const NowFn& now) {
  return load_items_with(db, k_item_list, limit, now);
}

Result<std::vector<UiIocRow>> load_ioc_list(db::Database& db, int64_t limit) {
  db::Statement st = TRY(db.prepare(k_ioc_list));
  st.bind(1, limit);
  std::vector<UiIocRow> rows;
  while (TRY(st.step())) {
    UiIocRow row;
    row.item_id = TRY(int_column(st, 0));
    row.value = TRY(text_column(st, 1));
    row.type = TRY(text_column(st, 2));
    row.vt_hits = TRY(optional_int_column(st, 3));
    row.first_seen = TRY(optional_text_column(st, 4));
    row.enriched_at = TRY(optional_text_column(st, 5));
    rows.push_back(std::move(row));
  }
  return rows;
}

void load_bookmarks(ViewerApp& app) {
  auto rows = load_items_with(app.db, k_bookmark_list, app.item_limit, utc_now);
  if (!rows) {
    app.status = fmt::format("Bookmark refresh failed: {}", rows.error().message());
    return;
  }
  app.bookmarks = std::move(rows).value();
}

void reload_items(ViewerApp& app) {
  auto total = count_items(app.db);
  if (total) {
    app.item_total = *total;
  } else {
    // A failed count does not stop the list from loading; the total just reads 0.
    app.item_total = 0;
    app.status = fmt::format("COUNT failed: {}", total.error().message());
  }
  auto rows = load_item_list(app.db, app.item_limit);
  if (!rows) {
    // Replaces a count error set above, so the list failure is the one shown.
    app.status = rows.error().message();
    return;
  }
  app.items = std::move(rows).value();
  // The status is cleared only when both queries worked; otherwise the count error would vanish
  // unseen.
  if (total) {
    app.status.reset();
  }
}

void reload_iocs(ViewerApp& app) {
  auto rows = load_ioc_list(app.db, app.ioc_limit);
  if (!rows) {
    app.ioc_message = rows.error().message();
    return;
  }
  app.iocs = std::move(rows).value();
  app.ioc_message.reset();
}

void toggle_bookmark(ViewerApp& app, int64_t item_id) {
  // The lambda gives TRY a Result to return from, and ends the statement's lifetime before the
  // reloads begin.
  auto run = [&]() -> Result<void> {
    db::Statement st = TRY(app.db.prepare(k_toggle_bookmark));
    st.bind(1, item_id);
    return st.run();
  }();
  if (!run) {
    app.status = fmt::format("Bookmark update failed: {}", run.error().message());
    return;
  }
  // The update succeeds even when no row has this id, so the change count is what reveals a
  // vanished item.
  if (app.db.changes() != 1) {
    app.status = "Bookmark update affected no item.";
    return;
  }
  // This may clear the status, so it runs before load_bookmarks, whose failure message would
  // otherwise be wiped.
  reload_items(app);
  if (search_mode(app)) {
    run_search(app);
  }
  load_bookmarks(app);
}

}  // namespace vt::viewer
