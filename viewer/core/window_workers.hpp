#pragma once

// The workers behind the "TI Stats", "Item Summary" and "MITRE Techniques" windows, and what
// opening and closing those windows (and "Attack Flow") does to the state. Results of the item
// windows carry their item id: a result is shown only under the item it belongs to.

#include "viewer/core/app_state.hpp"

#include <cstdint>

namespace vt::viewer {

// Starts a statistics run with the current day window and junk switch; nothing while one runs.
void start_stats_worker(ViewerApp& app);
// "Refresh" (and the day slider let go): empties the output and error, then starts a run.
void refresh_stats(ViewerApp& app);

// Starts a summary run for `summary_item`. Nothing without an item, nor while a run for the
// same item is under way; a run for another item is left to finish unseen.
void start_summary_worker(ViewerApp& app);
// "View Summary": the window shows the item, emptied, while its summary is made.
void open_summary(ViewerApp& app, int64_t item_id);
// "Regenerate": empties the text and error, then starts a run.
void regenerate_summary(ViewerApp& app);

// "MITRE Techniques": opens the window for the item and starts a run; a run still under way
// for any item is replaced and its result never shown.
void open_techniques(ViewerApp& app, int64_t item_id);

// "Attack Flow": shows the item's flow.
void open_attack_flow(ViewerApp& app, int64_t item_id);

// The statistics, techniques and summary polls; true when something changed.
bool poll_window_workers(ViewerApp& app);

}  // namespace vt::viewer
