#include "engine/tagging/actors.hpp"

#include "engine/store/tags.hpp"
#include "engine/tagging/tagging.hpp"

#include <string>

namespace vt::tagging {

const WordMatcherSet& actor_matchers() {
  static const WordMatcherSet set = build_word_matchers(k_actor_names);
  return set;
}

Result<size_t> tag_item_actors(db::Database& db, int64_t item_id, std::string_view text,
                               const WordMatcherSet& actors) {
  size_t linked = 0;
  for (size_t index : actors.find(text)) {
    // By name alone: a tag that a user made by hand under an actor's name is linked rather
    // than ending the item's actor tagging.
    linked += TRY(store::link_item_tag(db, item_id, actors.matchers()[index].term, "actor")) ? 1 : 0;
  }
  return linked;
}

Result<size_t> tag_item_actors(db::Database& db, int64_t item_id, std::string_view text) {
  return tag_item_actors(db, item_id, text, actor_matchers());
}

}  // namespace vt::tagging
