#include "engine/tagging/actors.hpp"

#include "engine/tagging/tagging.hpp"

#include <string>

namespace vt::tagging {
namespace {

const std::string k_insert_tag = "INSERT OR IGNORE INTO tags(name, kind) VALUES(?1, 'actor')";
// By name alone: names are unique over all kinds, so a tag that a user made by hand under an
// actor's name is linked rather than ending the item's actor tagging.
const std::string k_select_tag = "SELECT id FROM tags WHERE name = ?1";
const std::string k_link = "INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES(?1, ?2)";

Result<size_t> link_actor(db::Database& db, int64_t item_id, const std::string& name) {
  {
    auto insert = TRY(db.cached(k_insert_tag));
    insert.bind(1, name);
    TRY(insert.run());
  }
  int64_t tag_id = 0;
  {
    auto select = TRY(db.cached(k_select_tag));
    select.bind(1, name);
    if (!TRY(select.step())) {
      return db::no_rows_error();
    }
    tag_id = select.get_int64(0);
  }
  auto link = TRY(db.cached(k_link));
  link.bind(1, item_id).bind(2, tag_id);
  TRY(link.run());
  return static_cast<size_t>(db.changes());
}

}  // namespace

const WordMatcherSet& actor_matchers() {
  static const WordMatcherSet set = build_word_matchers(k_actor_names);
  return set;
}

Result<size_t> tag_item_actors(db::Database& db, int64_t item_id, std::string_view text,
                               const WordMatcherSet& actors) {
  size_t linked = 0;
  for (size_t index : actors.find(text)) {
    linked += TRY(link_actor(db, item_id, actors.matchers()[index].term));
  }
  return linked;
}

Result<size_t> tag_item_actors(db::Database& db, int64_t item_id, std::string_view text) {
  return tag_item_actors(db, item_id, text, actor_matchers());
}

}  // namespace vt::tagging
