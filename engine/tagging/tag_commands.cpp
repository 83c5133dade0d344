/*
 * Links tags to items by hand and prints the links in either direction. Adding resolves the item,
 * then the tag, then writes the link, each step needing the id from the one before. The two
 * listings fetch their first row before printing the heading, so a query that fails at once prints
 * nothing.
 */
#include "engine/tagging/tag_commands.hpp"

#include "engine/store/items.hpp"
#include "shared/console.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::tagging {
namespace {

constexpr std::string_view k_select_tag = "SELECT id FROM tags WHERE name=?1";
constexpr std::string_view k_insert_tag = "INSERT INTO tags(name, kind) VALUES (?1,?2)";
// OR IGNORE lets the same tag be added to an item again without an error.
constexpr std::string_view k_link = "INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES (?1,?2)";

// For an unknown URL the subquery gives NULL, and a comparison with NULL selects no row, so the
// list is empty rather than an error.
constexpr std::string_view k_item_tags =
    "SELECT t.name, t.kind FROM tags t JOIN item_tags itg ON itg.tag_id = t.id "
    "WHERE itg.item_id = (SELECT id FROM items WHERE item_url = ?1)";

// Both sides pass through datetime() so that stored times in different text forms compare as
// times. The modifier ?2 is applied to the database's current time.
constexpr std::string_view k_tagged_items =
    "SELECT it.source, it.title, it.item_url, it.published_at FROM items it "
    "JOIN item_tags itg ON itg.item_id = it.id JOIN tags t ON t.id = itg.tag_id "
    "WHERE t.name = ?1 AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= datetime('now', ?2)";
constexpr std::string_view k_not_junk = " AND it.is_junk=0";
constexpr std::string_view k_newest_first =
    " ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC LIMIT 200";

// Beyond about 2,000 years the database's date range (years 0000 to 9999) would end and the
// cut-off would read as NULL, selecting nothing; a window that long already holds every
// dated report, so longer ones are cut to it.
constexpr int64_t k_max_window_days = 730'000;

// The date modifier of the cut-off: "-14 days" for 14, "+3 days" for -3.
std::string cutoff_modifier(int64_t days) {
  // Clamping comes before the sign change, so even the smallest int64 can be negated. A request
  // for 1,000,000 days becomes "-730000 days".
  const int64_t clamped = std::clamp(days, -k_max_window_days, k_max_window_days);
  return clamped >= 0 ? fmt::format("-{} days", clamped) : fmt::format("+{} days", -clamped);
}

Result<int64_t> find_tag(db::Database& db, const std::string& name) {
  auto st = TRY(db.prepare(k_select_tag));
  st.bind(1, name);
  if (!TRY(st.step())) {
    return db::no_rows_error();
  }
  return st.get_int64(0);
}

}  // namespace

Result<void> add_item_tag(db::Database& db, const std::string& item_url, const std::string& name,
                          const std::string& kind) {
  // The item is looked up first, so an unknown URL returns before a tag is created.
  const int64_t item_id = TRY(store::item_id_for_url(db, item_url));
  auto tag_id = find_tag(db, name);
  if (!tag_id) {
    auto insert = TRY(db.prepare(k_insert_tag));
    insert.bind(1, name).bind(2, kind);
    TRY(insert.run());
    // This is the id of the connection's latest insert, so no other insert on `db` may come
    // between.
    tag_id = db.last_insert_rowid();
  }
  auto link = TRY(db.prepare(k_link));
  link.bind(1, item_id).bind(2, *tag_id);
  return link.run();
}

Result<void> list_item_tags(db::Database& db, const std::string& item_url) {
  auto st = TRY(db.prepare(k_item_tags));
  st.bind(1, item_url);
  // The first step is where the query starts to run; the loop then prints this row before it
  // fetches the next.
  bool row = TRY(st.step());
  out("Tags for {}", item_url);
  for (; row; row = TRY(st.step())) {
    out(" - {} ({})", st.get_text(0), st.get_text(1));
  }
  return ok();
}

Result<void> find_items_by_tag(db::Database& db, const std::string& name, int64_t days, bool include_junk) {
  std::string sql(k_tagged_items);
  // This condition extends the WHERE clause and so must be appended before the ORDER BY.
  if (!include_junk) {
    sql += k_not_junk;
  }
  sql += k_newest_first;
  auto st = TRY(db.prepare(sql));
  st.bind(1, name).bind(2, cutoff_modifier(days));
  bool row = TRY(st.step());
  out("[+] Items tagged '{}':", name);
  for (; row; row = TRY(st.step())) {
    out(" - [{}] {}  ({})", st.get_text(0), st.get_text(1), st.get_text(3));
    out("   {}", st.get_text(2));
  }
  return ok();
}

}  // namespace vt::tagging
