/*
 * Runs the two summarize commands, one filling gaps in bulk on a given connection, the other
 * handling a single item on its own. TRY passes an error up at once, so the closing line is
 * printed only after the database work succeeded.
 */
#include "engine/summarizer/summary_commands.hpp"

#include "engine/summarizer/site_summary.hpp"
#include "engine/summarizer/summary_store.hpp"
#include "shared/console.hpp"

namespace vt::summarizer {

Result<void> cmd_summarize_batch(db::Database& db) {
  const size_t written = TRY(summarize_missing_items(db, k_summary_limits, k_summary_batch_size));
  out("[summaries] updated {} items", written);
  return ok();
}

Result<void> cmd_summarize_one(const std::string& db_path, int64_t id) {
  auto db = TRY(db::Database::open(db_path));
  ItemForSummary item = TRY(load_item_for_summary(db, id));
  const std::string summary =
      summarize_item_by_site(as_valid_text(std::move(item.title)), item.url,
                             as_valid_text(std::move(item.content)), k_summary_limits);
  // A page that yields nothing keeps the summary it had.
  if (!summary.empty()) {
    TRY(store_item_summary(db, summary, id));
  }
  // Printed even when the summary came out empty and nothing was stored.
  out("[summaries] item {} summarized.", id);
  return ok();
}

}  // namespace vt::summarizer
