#include "engine/summarizer/summary_store.hpp"

#include "shared/text.hpp"

#include <optional>

namespace vt::summarizer {
namespace {

constexpr std::string_view k_load_sql =
    "SELECT IFNULL(title,''), IFNULL(item_url,''), IFNULL(content,'') FROM items WHERE id = ?1";
constexpr std::string_view k_store_sql = "UPDATE items SET summary = ?1 WHERE id = ?2";
// No LIMIT: the pass stops once it has written its share, so items whose summary comes out too
// short (or unchanged) cannot hold the older ones back for ever.
constexpr std::string_view k_missing_sql =
    "SELECT id, IFNULL(title,''), IFNULL(content,''), summary FROM items "
    "WHERE (summary IS NULL OR length(summary) < ?1) AND length(content) > 0 ORDER BY id DESC";

}  // namespace

std::string as_valid_text(std::string text) {
  return text::is_valid_utf8(text) ? std::move(text) : text::repair_utf8(text);
}

Result<ItemForSummary> load_item_for_summary(db::Database& db, int64_t id) {
  auto st = TRY(db.prepare(k_load_sql));
  st.bind(1, id);
  if (!TRY(st.step())) {
    return db::no_rows_error();
  }
  return ItemForSummary{st.get_text(0), st.get_text(1), st.get_text(2)};
}

Result<void> store_item_summary(db::Database& db, std::string_view summary, int64_t id) {
  auto st = TRY(db.prepare(k_store_sql));
  st.bind(1, summary).bind(2, id);
  return st.run();
}

Result<size_t> summarize_missing_items(db::Database& db, const SummaryLimits& limits, size_t max_written) {
  // The write lock is taken first: a deferred read-then-write would fail at once when another
  // connection commits between the two.
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::immediate));
  size_t written = 0;
  {
    auto select = TRY(db.prepare(k_missing_sql));
    select.bind(1, static_cast<int64_t>(k_min_summary_length));
    auto update = TRY(db.prepare(k_store_sql));
    while (written < max_written && TRY(select.step())) {
      const int64_t id = select.get_int64(0);
      const std::string title = as_valid_text(select.get_text(1));
      const std::string content = as_valid_text(select.get_text(2));
      const std::optional<std::string> stored = select.get_optional_text(3);
      std::string summary = summarize_article(title, content, limits);
      if (summary.size() < k_min_summary_length || summary == stored) {
        continue;
      }
      update.reset();
      update.bind(1, summary).bind(2, id);
      TRY(update.run());
      ++written;
    }
  }
  TRY(tx.commit());
  return written;
}

}  // namespace vt::summarizer
