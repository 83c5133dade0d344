/*
 * Attaches a named tag to an item, creating the tag first if needed; its id is then selected by
 * name, since an ignored insert supplies none.
 */
#include "engine/store/tags.hpp"

namespace vt::store {

namespace {

constexpr const char* k_insert_tag_sql = "INSERT OR IGNORE INTO tags(name, kind) VALUES (?1, ?2)";
constexpr const char* k_select_tag_sql = "SELECT id FROM tags WHERE name = ?1";
constexpr const char* k_link_tag_sql = "INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES (?1, ?2)";

}  // namespace

Result<bool> link_item_tag(db::Database& db, int64_t item_id, const std::string& name,
                           const std::string& kind) {
  {
    auto insert = TRY(db.cached(k_insert_tag_sql));
    insert.bind(1, name).bind(2, kind);
    TRY(insert.run());
  }
  int64_t tag_id = 0;
  {
    auto select = TRY(db.cached(k_select_tag_sql));
    select.bind(1, name);
    if (!TRY(select.step())) {
      return db::no_rows_error();
    }
    tag_id = select.get_int64(0);
  }
  auto link = TRY(db.cached(k_link_tag_sql));
  link.bind(1, item_id).bind(2, tag_id);
  TRY(link.run());
  // The count belongs to the link insert, so no other write may come between: true for a new link,
  // false when the pair already existed and was ignored.
  return db.changes() > 0;
}

}  // namespace vt::store
