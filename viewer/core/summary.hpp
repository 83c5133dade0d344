#pragma once

// The "Item Summary" worker: `vorne-ti summarize-one ID` writes the item's summary, then the
// worker reads it back from the database on a connection of its own.

#include "shared/result.hpp"
#include "viewer/core/channel.hpp"
#include "viewer/core/console_runs.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::viewer {

// The text shown for an item whose stored summary is empty or blank.
inline constexpr std::string_view k_summary_not_available = "Summary not available.";
std::string_view default_summary_text();

// A summary result and the item it belongs to, so that a late result of an earlier item is
// never shown under another.
struct SummaryResult {
  int64_t item_id = 0;
  TextResult text;
};

// How much of the child's standard error a failure shows.
inline constexpr size_t k_stderr_excerpt_bytes = 400;

// The end of a child's standard error, where its "Error: ..." report stands: trimmed, at most
// `max_bytes`, starting at a line where one begins within them, "…" in front when cut.
std::string stderr_excerpt(std::string_view err, size_t max_bytes = k_stderr_excerpt_bytes);

// The item's stored summary ("" for no row or NULL) on a connection of its own; the error is
// "open db '{db}': {e}" or "query summary: {e}".
Result<std::string> read_summary_row(const std::filesystem::path& db_path, int64_t item_id);

// Runs summarize-one for the item and returns the stored summary (success), "Summary not
// available." for a blank one, or a failure: the locator's text, "spawn failed: {cli} ({e})",
// "summarize-one failed ({status}): {stderr excerpt}", or "Summarized, but failed to read
// summary from DB: {reason}". A failed child's whole output also goes to standard error.
TextResult run_summarize_one(int64_t item_id, const ConsoleEnv& ce = ConsoleEnv::system());

}  // namespace vt::viewer
