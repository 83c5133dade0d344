/*
 * Ages out stored items in two steps inside one transaction: old ones are flagged as junk, older
 * ones deleted. An early return leaves before the commit, so both steps take effect together or
 * not at all.
 */
#include "engine/exports/retention.hpp"

#include "shared/time.hpp"

#include <chrono>

namespace vt::exports {
namespace {

constexpr std::chrono::seconds k_junk_age{604800};     // 7 days
constexpr std::chrono::seconds k_delete_age{2592000};  // 30 days

// The comparison is strict, so an item exactly at the cutoff stays. Rows already flagged are not
// written again.
constexpr std::string_view k_mark_junk_sql =
    "UPDATE items\n"
    "SET is_junk=1\n"
    "WHERE is_junk=0\n"
    "AND datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)";

constexpr std::string_view k_delete_sql =
    "DELETE FROM items\n"
    "WHERE datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)";

}  // namespace

Result<void> apply_retention(db::Database& db, Clock& clock) {
  // Read once, so both cutoffs are measured from the same instant.
  const Timestamp now = clock.now();
  const std::string junk_cutoff = format_time_text(now - k_junk_age);
  const std::string delete_cutoff = format_time_text(now - k_delete_age);
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  auto mark = TRY(db.prepare(k_mark_junk_sql));
  TRY(mark.bind(1, junk_cutoff).run());
  auto remove = TRY(db.prepare(k_delete_sql));
  TRY(remove.bind(1, delete_cutoff).run());
  return tx.commit();
}

}  // namespace vt::exports
