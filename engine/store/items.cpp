/*
 * Writes and reads rows of the items table, with the URL as the key for merging. The upsert runs
 * in a transaction and hands back no id, so a caller that needs one asks for it by URL afterwards.
 * A lookup that finds no row is an error, which the optional-returning variant turns into an empty
 * result.
 */
#include "engine/store/items.hpp"

#include "shared/text.hpp"

namespace vt::store {

namespace {

// The conflict clause needs a unique constraint on item_url. In the update part, excluded stands
// for the values the insert tried to write, so a stored confidence that is null or only white
// space becomes 'Medium', while a stored 'High' stays.
constexpr const char* k_upsert_item_sql =
    "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, "
    "is_junk, confidence, content) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 'Medium', ?8) "
    "ON CONFLICT(item_url) DO UPDATE SET "
    "title = excluded.title, "
    "author = excluded.author, "
    "published_at = COALESCE(excluded.published_at, items.published_at), "
    "confidence = CASE WHEN items.confidence IS NULL OR trim(items.confidence, char(32, 9, 10, 11, 12, 13)) = '' "
    "THEN excluded.confidence ELSE items.confidence END, "
    "content = excluded.content";

constexpr const char* k_item_id_by_url_sql = "SELECT id FROM items WHERE item_url = ?1";

// load_item reads these columns by position, so this order and the indexes there must change
// together.
constexpr const char* k_load_item_sql =
    "SELECT id, source, source_url, item_url, title, author, ingested_at, published_at, "
    "first_seen_at, is_junk, bookmarked, country, confidence, content, summary FROM items WHERE id = ?1";

// An absent text becomes an empty one, not NULL. Since the upsert replaces title and author,
// passing no title blanks the stored title.
std::string trimmed_or_empty(const std::optional<std::string>& s) {
  return s ? std::string(text::trim_ws(*s)) : std::string();
}

}  // namespace

Result<void> upsert_item(db::Database& db, const std::string& source, const std::string& source_url,
                         const std::string& item_url, const std::optional<std::string>& title,
                         const std::optional<std::string>& author, std::optional<Timestamp> published,
                         Timestamp first_seen, const std::string& content) {
  // Left empty when no time is given: the COALESCE in the statement keeps the stored time only if
  // this arrives as NULL.
  std::optional<std::string> published_text;
  if (published) {
    published_text = format_time_text(*published);
  }
  auto tx = TRY(db::Transaction::begin(db));
  auto stmt = TRY(db.cached(k_upsert_item_sql));
  stmt.bind(1, source)
      .bind(2, source_url)
      .bind(3, item_url)
      .bind(4, trimmed_or_empty(title))
      .bind(5, trimmed_or_empty(author))
      .bind(6, published_text)
      .bind(7, format_time_text(first_seen))
      .bind(8, content);
  TRY(stmt.run());
  // Reached only after the statement has run without error; a failing TRY above returns before the
  // commit.
  return tx.commit();
}

Result<int64_t> item_id_for_url(db::Database& db, const std::string& item_url) {
  auto stmt = TRY(db.cached(k_item_id_by_url_sql));
  stmt.bind(1, item_url);
  bool row = TRY(stmt.step());
  if (!row) {
    return db::no_rows_error();
  }
  return stmt.get_int64(0);
}

std::optional<int64_t> find_item_id_by_url(db::Database& db, const std::string& item_url) {
  auto id = item_id_for_url(db, item_url);
  if (!id) {
    return std::nullopt;
  }
  return *id;
}

Result<ItemRow> load_item(db::Database& db, int64_t id) {
  auto stmt = TRY(db.prepare(k_load_item_sql));
  stmt.bind(1, id);
  bool row = TRY(stmt.step());
  if (!row) {
    return db::no_rows_error();
  }
  ItemRow r;
  r.id = stmt.get_int64(0);
  r.source = stmt.get_text(1);
  r.source_url = stmt.get_text(2);
  r.item_url = stmt.get_text(3);
  r.title = stmt.get_optional_text(4);
  r.author = stmt.get_optional_text(5);
  r.ingested_at = stmt.get_optional_text(6);
  r.published_at = stmt.get_optional_text(7);
  r.first_seen_at = stmt.get_optional_text(8);
  r.is_junk = stmt.get_int64(9);
  r.bookmarked = stmt.get_int64(10);
  r.country = stmt.get_optional_text(11);
  r.confidence = stmt.get_optional_text(12);
  r.content = stmt.get_optional_text(13);
  r.summary = stmt.get_optional_text(14);
  return r;
}

}  // namespace vt::store
