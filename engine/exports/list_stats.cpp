/*
 * Prints two console reports from the database: a table of recent items and a set of ingestion
 * counts. Both assemble their SQL from fixed fragments, with the junk filter left out on request,
 * and collect their whole output before printing it, so an error on the way returns early with
 * nothing shown. The windows differ: the list goes by publication time with the first-stored time
 * as fallback, the counts by first-stored time alone.
 */
#include "engine/exports/list_stats.hpp"

#include "engine/exports/console_table.hpp"
#include "shared/console.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vt::exports {

namespace {

// Head, junk filter and tail are joined without separators, so the head and the filter must keep
// their trailing space. A time SQLite cannot parse makes datetime() NULL, and the comparison then
// drops the row.
constexpr const char* k_list_head =
    "SELECT source, title, author, published_at, country, confidence, item_url\n"
    "FROM items WHERE datetime(COALESCE(published_at, first_seen_at)) >= datetime('now','-14 days') ";
constexpr const char* k_list_junk = "AND is_junk=0 ";
constexpr const char* k_list_tail = "ORDER BY datetime(COALESCE(published_at, first_seen_at)) DESC LIMIT ?1";

// Expects a query with one integer in its first column; a query without rows counts as 0.
Result<int64_t> count_query(db::Database& db, const std::string& sql) {
  auto st = TRY(db.prepare(sql));
  bool row = TRY(st.step());
  return row ? st.get_int64(0) : 0;
}

}  // namespace

Result<void> list_items(db::Database& db, int64_t limit, bool include_junk) {
  std::string sql = std::string(k_list_head) + (include_junk ? "" : k_list_junk) + k_list_tail;
  auto st = TRY(db.prepare(sql));
  st.bind(1, limit);
  ConsoleTable table({"S.no", "Name", "Publisher", "Author", "Time", "Confidence", "Country", "URL"});
  int64_t n = 0;
  // The table's columns are not in SELECT order: title (1) comes before source (0), and confidence
  // (5) before country (4).
  while (TRY(st.step())) {
    ++n;
    std::string confidence = st.is_null(5) ? "Medium" : st.get_text(5);
    table.add_row({std::to_string(n), st.get_text(1), st.get_text(0), st.get_text(2), st.get_text(3),
                   confidence, st.get_text(4), st.get_text(6)});
  }
  // The rendered table already ends its last line; nothing follows it.
  out_text(table.render());
  return ok();
}

Result<void> print_stats(db::Database& db, int64_t days, bool include_junk) {
  // `days` is our own parsed integer, never outside text.
  const std::string window = fmt::format("datetime('now', '-{} days')", days);
  const std::string j1 = include_junk ? "" : " AND is_junk=0";
  // The joined queries reach the junk flag through the alias "it", while the plain items query has
  // no alias; hence two spellings of one filter.
  const std::string j2 = include_junk ? "" : " AND it.is_junk=0";

  int64_t articles = TRY(count_query(db, "SELECT COUNT(*) FROM items\nWHERE datetime(first_seen_at) >= " + window + j1));

  std::vector<std::pair<std::string, int64_t>> types;
  {
    auto st = TRY(db.prepare(
        "SELECT i.type, COUNT(*)\n  FROM iocs i\n  JOIN items it ON i.item_id = it.id\n"
        "  WHERE datetime(it.first_seen_at) >= " + window + j2 + "\n  GROUP BY i.type\n  ORDER BY COUNT(*) DESC"));
    while (TRY(st.step())) {
      types.emplace_back(st.get_text(0), st.get_int64(1));
    }
  }
  // The kind is pasted into the SQL text, so pass only literals, as the three calls below do.
  auto rule_count = [&](const char* kind) {
    return count_query(db, std::string("SELECT COUNT(*)\n  FROM artifacts a\n  JOIN items it ON a.item_id = it.id\n"
                                       "  WHERE a.kind = '") + kind + "'\n  AND datetime(it.first_seen_at) >= " +
                               window + j2);
  };
  int64_t yara = TRY(rule_count("yara"));
  int64_t snort = TRY(rule_count("snort"));
  int64_t sigma = TRY(rule_count("sigma"));

  // The total is summed from the per-type counts instead of queried again, so it always agrees
  // with the lines listed under it.
  int64_t total = 0;
  for (const auto& t : types) {
    total += t.second;
  }
  std::string report = fmt::format("[+] TI Stats (last {} days, by ingestion time)\n", days);
  report += fmt::format(" - Articles ingested: {}\n", articles);
  report += fmt::format(" - IOCs (from ingested articles): {}\n", total);
  for (const auto& [type, count] : types) {
    report += fmt::format("    \xE2\x80\xA2 {}: {}\n", type, count);
  }
  report += fmt::format(" - YARA rules: {}\n", yara);
  report += fmt::format(" - SIGMA rules: {}\n", sigma);
  report += fmt::format(" - SNORT rules: {}\n", snort);
  out_text(report);
  return ok();
}

}  // namespace vt::exports
