#pragma once

// Search: the items whose address, article text or any IOC value contains the keyword. "%" and
// "_" in the keyword are LIKE wildcards; letters A-Z match in either case. The query runs on a
// worker with its own connection, so a scan of a large database never holds the frame.

#include "shared/db.hpp"
#include "viewer/core/rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::viewer {

struct ViewerApp;

// What one search sends back: the hits, or the error text.
struct SearchOutcome {
  std::vector<UiSearchRow> rows;
  std::optional<std::string> error;
};

// The newest `limit` items (by published_at) matching the trimmed keyword; an empty keyword
// finds nothing without a query. The keyword is bound, never written into the SQL.
Result<std::vector<UiSearchRow>> search_items(db::Database& db, std::string_view keyword, int64_t limit);

// Starts a search for the current keyword and items limit. A blank keyword ends search mode at
// once (results emptied, any search under way dropped) and leaves the status line alone.
void run_search(ViewerApp& app);

// True while search results are shown or a search is under way: a star click and a new items
// limit then re-run the search.
bool search_mode(const ViewerApp& app);

// Takes a finished search: its hits replace the results and search mode is on; a failure
// writes "Search failed: {e}", empties the results and ends search mode. True when it changed
// anything.
bool poll_search(ViewerApp& app);

}  // namespace vt::viewer
