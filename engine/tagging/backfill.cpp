/*
 * Scans stored items for CVE ids and malware family names and adds the rows they lack. The
 * selected items are read into memory first. Each one's title, summary and content are then joined
 * into one text that passes through three finders: the CVE pattern, the fixed name list and the
 * suffix scan. Their hits share two prepared inserts inside a single transaction, and the result
 * counts rows added rather than mentions found.
 */
#include "engine/tagging/backfill.hpp"

#include "engine/tagging/family_suffix.hpp"
#include "engine/tagging/relink.hpp"
#include "shared/regex.hpp"

#include <date/date.h>
#include <sqlite3.h>

#include <vector>

namespace vt::tagging {
namespace {

// IFNULL turns a missing text into '', which the column type check in `read_backfill_row` accepts;
// a NULL would fail the whole pass. An item whose junk flag is NULL counts as not junk.
constexpr std::string_view k_select_items =
    "SELECT id, IFNULL(title,''), IFNULL(summary,''), IFNULL(content,'') FROM items WHERE "
    "IFNULL(is_junk,0)=0";
// Both sides through datetime(): stored times are RFC 3339 ("T", "+00:00") or the database's
// own form, and as plain text they would not compare with the cut-off.
constexpr std::string_view k_window =
    " AND ((published_at IS NOT NULL AND datetime(published_at) >= datetime(?1))"
    " OR (published_at IS NULL AND datetime(first_seen_at) >= datetime(?1)))";
// UPPER makes mentions that differ only in letter case the same row.
constexpr std::string_view k_insert_cve =
    "INSERT OR IGNORE INTO item_cves(item_id, cve) VALUES (?1, UPPER(?2))";
constexpr std::string_view k_insert_family =
    "INSERT OR IGNORE INTO item_malware(item_id, family) VALUES (?1, ?2)";

// The range of the database's date functions.
constexpr int64_t k_first_second = -62'167'219'200;  // 0000-01-01 00:00:00
constexpr int64_t k_last_second = 253'402'300'799;   // 9999-12-31 23:59:59
constexpr int64_t k_day_seconds = 86'400;

const WordMatcherSet& backfill_families() {
  static const WordMatcherSet set = build_word_matchers(k_backfill_family_names);
  return set;
}

// Returns the items as a finished list, so the select is no longer open when the inserts begin.
Result<std::vector<BackfillRow>> select_rows(db::Database& db, const std::optional<std::string>& cutoff) {
  std::string sql(k_select_items);
  if (cutoff) {
    sql += k_window;
  }
  auto st = TRY(db.prepare(sql));
  // The statement has a ?1 only when the window clause was appended.
  if (cutoff) {
    st.bind(1, *cutoff);
  }
  std::vector<BackfillRow> rows;
  while (TRY(st.step())) {
    rows.push_back(TRY(read_backfill_row(st)));
  }
  return rows;
}

// Runs one insert and returns the rows it added.
Result<size_t> insert(db::Database& db, db::Statement& st, int64_t id, std::string_view value) {
  // SQLite refuses new bindings on a statement that has run until it is reset.
  st.reset();
  st.bind(1, id).bind(2, value);
  TRY(st.run());
  // An ignored duplicate changes no row and so adds 0.
  return static_cast<size_t>(db.changes());
}

}  // namespace

Result<BackfillRow> read_backfill_row(const db::Statement& st) {
  // Types are tested before any value is read, since SQLite's getters convert silently and leave
  // the reported type undefined afterwards.
  if (sqlite3_column_type(st.handle(), 0) != SQLITE_INTEGER) {
    return Error("backfill row: column 0 is not an integer", ErrorKind::database);
  }
  for (int col = 1; col <= 3; ++col) {
    if (sqlite3_column_type(st.handle(), col) != SQLITE_TEXT) {
      return Error(fmt::format("backfill row: column {} is not text", col), ErrorKind::database);
    }
  }
  return BackfillRow{st.get_int64(0), st.get_text(1), st.get_text(2), st.get_text(3)};
}

// With `now` at 2024-03-15 12:00:00 and 14 days the result is "2024-03-01 12:00:00". A negative
// count puts the cut-off after `now`.
Result<std::string> backfill_cutoff(Timestamp now, int64_t days) {
  const int64_t now_s = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  // Any window longer than the whole range already misses it; the bound keeps the product exact.
  constexpr int64_t k_max_days = (k_last_second - k_first_second) / k_day_seconds + 1;
  // Too large a count of either sign becomes one second before the range, which the next check
  // turns into the error.
  const int64_t cutoff =
      days > k_max_days || days < -k_max_days ? k_first_second - 1 : now_s - days * k_day_seconds;
  if (cutoff < k_first_second || cutoff > k_last_second) {
    return make_error("a window of {} days reaches outside the years 0000 to 9999", days);
  }
  return date::format("%Y-%m-%d %H:%M:%S", std::chrono::sys_seconds(std::chrono::seconds(cutoff)));
}

Result<size_t> backfill_cves_and_malware(db::Database& db, std::optional<int64_t> days, Clock& clock) {
  std::optional<std::string> cutoff;
  if (days) {
    cutoff = TRY(backfill_cutoff(clock.now(), *days));
  }
  const std::vector<BackfillRow> rows = TRY(select_rows(db, cutoff));
  const WordMatcherSet& families = backfill_families();

  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  auto cve_insert = TRY(db.prepare(k_insert_cve));
  auto family_insert = TRY(db.prepare(k_insert_family));
  size_t total = 0;
  for (const BackfillRow& row : rows) {
    // The suffix words below are views into this string, so it must live until their inserts have
    // run.
    const std::string text = scan_text(row.title, row.summary, row.content);
    for (const Match& m : cve_regex().find_all(text)) {
      total += TRY(insert(db, cve_insert, row.id, m.str(text)));
    }
    for (size_t index : families.find(text)) {
      total += TRY(insert(db, family_insert, row.id, families.matchers()[index].term));
    }
    // The suffix scan keeps the text's spelling: "smokeLoader" gives the list's "SmokeLoader"
    // above and "smokeLoader" here.
    for (std::string_view word : find_family_suffix_words(text, StemHyphen::allowed)) {
      total += TRY(insert(db, family_insert, row.id, word));
    }
  }
  TRY(tx.commit());
  return total;
}

}  // namespace vt::tagging
