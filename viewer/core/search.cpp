#include "viewer/core/search.hpp"

#include "shared/text.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/overloaded.hpp"
#include "viewer/core/strict_columns.hpp"
#include "viewer/core/workers.hpp"

#include <fmt/format.h>

namespace vt::viewer {
namespace {

// Finds exactly what "lower(x) LIKE lower('%kw%')" over items LEFT JOIN iocs finds, faster:
// LIKE already folds A-Z as lower() does, CAST keeps lower()'s reading of numbers and blobs as
// text, the IOC values are scanned once instead of once per item, and the sort carries only
// ids, not 2 KB of text per hit. Items are unique by id, so no DISTINCT is needed.
constexpr std::string_view k_search =
    "SELECT i.id, i.source, i.source_url, i.item_url, i.title, i.author, i.ingested_at, "
    "i.published_at, i.first_seen_at, i.is_junk, i.country, i.confidence, i.content, i.summary, "
    "i.bookmarked "
    "FROM items i JOIN ("
    "  SELECT id, datetime(published_at) AS d FROM items"
    "  WHERE CAST(item_url AS TEXT) LIKE ?1"
    "     OR CAST(COALESCE(content, '') AS TEXT) LIKE ?1"
    "     OR id IN (SELECT item_id FROM iocs WHERE CAST(COALESCE(value, '') AS TEXT) LIKE ?1)"
    "  ORDER BY d DESC LIMIT ?2"
    ") hit ON hit.id = i.id "
    "ORDER BY hit.d DESC";

Result<UiSearchRow> read_search_row(const db::Statement& st) {
  UiSearchRow row;
  row.id = TRY(int_column(st, 0));
  row.source = TRY(text_column(st, 1));
  row.source_url = TRY(text_column(st, 2));
  row.item_url = TRY(text_column(st, 3));
  row.title = TRY(optional_text_column(st, 4));
  row.author = TRY(optional_text_column(st, 5));
  row.ingested_at = TRY(optional_text_column(st, 6));
  row.published_at = TRY(optional_text_column(st, 7));
  row.first_seen_at = TRY(optional_text_column(st, 8));
  row.is_junk = TRY(int_column(st, 9));
  row.country = TRY(optional_text_column(st, 10));
  row.confidence = TRY(optional_text_column(st, 11));
  row.content = TRY(optional_text_column(st, 12));
  row.summary = TRY(optional_text_column(st, 13));
  row.bookmarked = TRY(int_column(st, 14)) != 0;
  return row;
}

SearchOutcome search_on_own_connection(const std::filesystem::path& db_path, const std::string& keyword,
                                       int64_t limit) {
  auto db = db::Database::open(db_path.string());
  if (!db) {
    return {{}, db.error().message()};
  }
  // The scan reads every page; mapped pages spare it a copy of each (half the time on 100,000
  // items). Only a speed-up: a refusal leaves ordinary reads.
  (void)db->exec("PRAGMA mmap_size = 1073741824");
  auto rows = search_items(*db, keyword, limit);
  if (!rows) {
    return {{}, rows.error().message()};
  }
  return {std::move(rows).value(), std::nullopt};
}

}  // namespace

Result<std::vector<UiSearchRow>> search_items(db::Database& db, std::string_view keyword, int64_t limit) {
  keyword = text::trim_ws(keyword);
  if (keyword.empty()) {
    return std::vector<UiSearchRow>{};
  }
  db::Statement st = TRY(db.prepare(k_search));
  st.bind(1, fmt::format("%{}%", keyword));
  st.bind(2, limit);
  std::vector<UiSearchRow> rows;
  while (TRY(st.step())) {
    rows.push_back(TRY(read_search_row(st)));
  }
  return rows;
}

void run_search(ViewerApp& app) {
  const std::string keyword(text::trim_ws(app.search_keyword));
  if (keyword.empty()) {
    app.search_results.clear();
    app.search_active = false;
    app.search_rx.reset();
    return;
  }
  // A newer search replaces the receiver, so an older one's late result is dropped.
  app.search_rx = start_worker<SearchOutcome>([db = app.db_path, keyword, limit = app.item_limit] {
    return search_on_own_connection(db, keyword, limit);
  });
}

bool search_mode(const ViewerApp& app) {
  return app.search_active || app.search_rx.has_value();
}

bool poll_search(ViewerApp& app) {
  auto got = take(app.search_rx);
  if (!got) {
    return false;
  }
  auto fail = [&](std::string_view why) {
    app.status = fmt::format("Search failed: {}", why);
    app.search_results.clear();
    app.search_active = false;
  };
  std::visit(Overloaded{[&](SearchOutcome& r) {
                          if (r.error) {
                            fail(*r.error);
                          } else {
                            app.search_results = std::move(r.rows);
                            app.search_active = true;
                          }
                        },
                        [&](Poll) { fail("search worker disconnected"); }},
             *got);
  return true;
}

}  // namespace vt::viewer
