#pragma once

// The viewer's list queries on its UI-thread connection. Columns are read strictly: a value of
// the wrong kind fails the whole load, and a failed load leaves the list as it was.

#include "shared/db.hpp"
#include "shared/time.hpp"
#include "viewer/core/rows.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace vt::viewer {

struct ViewerApp;

// The clock used for rows without a readable date; tests fix it.
using NowFn = std::function<Timestamp()>;

// The newest `limit` items, dates normalised (viewer/core/pub_date.hpp).
Result<std::vector<UiItemRow>> load_item_list(db::Database& db, int64_t limit, const NowFn& now = utc_now);

// The newest `limit` IOCs (by row id) that are not URLs, with their enrichment values.
Result<std::vector<UiIocRow>> load_ioc_list(db::Database& db, int64_t limit);

// The newest `item_limit` bookmarked items; on failure the status line gets
// "Bookmark refresh failed: {e}" and the list stays.
void load_bookmarks(ViewerApp& app);

// Counts the items and reloads the item list; failures go to the status line.
void reload_items(ViewerApp& app);

// Reloads the IOC list; a failure's text goes to the IOC error line.
void reload_iocs(ViewerApp& app);

// Flips one item's bookmark, then reloads the item list, the search results while a search is
// shown, and the bookmark list.
void toggle_bookmark(ViewerApp& app, int64_t item_id);

}  // namespace vt::viewer
