#pragma once

// Actor tags: one tag of kind "actor" per known actor name that an item's text names.

#include "engine/tagging/word_matcher.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace vt::tagging {

// Each name is its own tag: aliases of one actor are not merged.
inline constexpr std::array<std::string_view, 9> k_actor_names = {
    "APT29",   "Cozy Bear", "Midnight Blizzard", "APT28", "Fancy Bear", "Lazarus",
    "Kimsuky", "FIN7",      "Carbanak"};

// The names above as one set, built on first use and kept.
const WordMatcherSet& actor_matchers();

// `tag_item_actors` (tagging.hpp) with a given set of names.
Result<size_t> tag_item_actors(db::Database& db, int64_t item_id, std::string_view text,
                               const WordMatcherSet& actors);

}  // namespace vt::tagging
