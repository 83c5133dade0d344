#pragma once

#include "engine/twitter/answers.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::twitter {

// "https://x.com/i/web/status/{id}": the item address of a post, its key in `items`.
std::string post_item_url(std::string_view id);

// The first line of the text without its line break (and a carriage return before it); the
// whole text when it has no line break. Never shortened.
std::string post_title(std::string_view text);

// Stores one post as an item of `source` with its indicators, in one transaction. True when
// it was stored now, false when an item with its address was there already (also when
// another task stored it in between); the error when it could not be stored.
Result<bool> store_post(db::Database& db, std::string_view source, const XPost& post,
                        std::string_view first_seen);

struct StoreTally {
  size_t stored = 0;
  size_t present = 0;
  size_t failed = 0;
};

// Stores the posts in order; `first_seen` gives the time text of each (asked once per post,
// just before its duplicate check). A post that cannot be stored is reported on standard
// error with the label and skipped.
StoreTally store_posts(db::Database& db, std::string_view label, const std::vector<XPost>& posts,
                       const std::function<std::string()>& first_seen);

}  // namespace vt::twitter
