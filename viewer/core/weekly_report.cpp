/*
 * Queries the last seven days of the database and turns the rows into Markdown text, which can
 * then be written to a file. On the worker, build_weekly_report opens the database,
 * gather_weekly_inputs fills a WeeklyInputs and render_weekly_report formats it without touching
 * the database again. One timestamp passes through both steps, so the queries and the title
 * describe the same period. poll_weekly_report moves the outcome into ViewerApp, and
 * export_weekly_report writes the text stored there. Database text goes through markdown_text or
 * markdown_link_target before it enters the report.
 */
#include "viewer/core/weekly_report.hpp"

#include "shared/fileio.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/strict_columns.hpp"
#include "viewer/core/workers.hpp"

#include <date/date.h>
#include <date/iso_week.h>
#include <fmt/format.h>

#include <system_error>

namespace vt::viewer {
namespace {

// Every statement reads the moment from ?1 (the viewer's clock, "YYYY-MM-DD HH:MM:SS" in UTC),
// where SQLite's own 'now' would stand, so the dates in the title and the window agree.
constexpr const char* k_items_count =
    "SELECT COUNT(*) FROM items WHERE datetime(published_at) >= datetime(?1,'-7 day')";
constexpr const char* k_iocs_count =
    "SELECT COUNT(*) FROM iocs WHERE datetime(first_seen_at) >= datetime(?1,'-7 day')";
// Uses the same window as k_iocs_count because the report prints both on one line, the total
// followed by this breakdown.
constexpr const char* k_iocs_by_type =
    "SELECT type, COUNT(*) FROM iocs WHERE datetime(first_seen_at) >= datetime(?1,'-7 day') "
    "GROUP BY type ORDER BY COUNT(*) DESC";
// COALESCE replaces only NULL. An empty or blank source comes through unchanged and gets its
// "(unknown)" label in render_weekly_report.
constexpr const char* k_top_sources =
    "SELECT COALESCE(source,'(unknown)'), COUNT(*) AS n FROM items "
    "WHERE datetime(published_at) >= datetime(?1,'-7 day') GROUP BY source ORDER BY n DESC LIMIT 5";
// The window starts at a time of day, not at midnight, so seven days can touch eight dates: from
// noon on the 1st to noon on the 8th, the first and last are half days. Days without items have no
// row.
constexpr const char* k_items_per_day =
    "SELECT substr(published_at,1,10) AS day, COUNT(*) FROM items "
    "WHERE datetime(published_at) >= datetime(?1,'-7 day') GROUP BY day ORDER BY day";
constexpr const char* k_iocs_per_day =
    "SELECT substr(first_seen_at,1,10) AS day, COUNT(*) FROM iocs "
    "WHERE datetime(first_seen_at) >= datetime(?1,'-7 day') GROUP BY day ORDER BY day";
// A missing technique name becomes an empty string, which render_weekly_report takes as the sign
// to print the id alone.
constexpr const char* k_top_techniques =
    "SELECT it.technique_id, COALESCE(it.technique_name,''), COUNT(*) AS n FROM item_techniques it "
    "JOIN items i ON i.id = it.item_id WHERE datetime(i.published_at) >= datetime(?1,'-7 day') "
    "GROUP BY it.technique_id, it.technique_name ORDER BY n DESC LIMIT 5";
// An item without a publication date is placed by first_seen_at instead, and items marked as junk
// are left out; the plain item counts do neither. UPPER merges different spellings of one id, and
// the second sort key settles ties, so the five rows kept do not depend on scan order.
constexpr const char* k_top_cves =
    "SELECT UPPER(ic.cve) AS cve, COUNT(*) AS n FROM item_cves ic JOIN items i ON i.id = ic.item_id "
    "WHERE ((i.published_at IS NOT NULL AND i.published_at >= datetime(?1,'-7 day')) "
    "OR (i.published_at IS NULL AND i.first_seen_at >= datetime(?1,'-7 day'))) "
    "AND IFNULL(i.is_junk,0)=0 GROUP BY UPPER(ic.cve) ORDER BY n DESC, cve ASC LIMIT 5;";
// Follows the same date fallback and junk rule as k_top_cves. Grouping on the trimmed name counts
// "X" and " X" as one family.
constexpr const char* k_top_malware =
    "SELECT TRIM(im.family) AS family, COUNT(*) AS n FROM item_malware im JOIN items i ON i.id = im.item_id "
    "WHERE ((i.published_at IS NOT NULL AND i.published_at >= datetime(?1,'-7 day')) "
    "OR (i.published_at IS NULL AND i.first_seen_at >= datetime(?1,'-7 day'))) "
    "AND IFNULL(i.is_junk,0)=0 GROUP BY TRIM(im.family) HAVING family <> '' AND family IS NOT NULL "
    "ORDER BY n DESC, family ASC LIMIT 5;";
// 100.0 makes the division a floating-point one: 3 summarised items out of 4 give 75.0. With no
// items in the window NULLIF makes the result NULL, which query_scalar_real turns into 0.0.
constexpr const char* k_summary_coverage =
    "SELECT 100.0 * SUM(CASE WHEN summary IS NOT NULL AND length(trim(summary))>0 THEN 1 ELSE 0 END) "
    "/ NULLIF(COUNT(*),0) FROM items WHERE datetime(published_at) >= datetime(?1,'-7 day')";
// The join repeats an item once for each of its IOCs, hence DISTINCT. Two items with three IOCs
// each, out of four items in the window, give 50.0 and not 150.0.
constexpr const char* k_ioc_coverage =
    "SELECT 100.0 * COUNT(DISTINCT i.id) / NULLIF((SELECT COUNT(*) FROM items "
    "WHERE datetime(published_at) >= datetime(?1,'-7 day')),0) FROM items i JOIN iocs x ON x.item_id = i.id "
    "WHERE datetime(i.published_at) >= datetime(?1,'-7 day')";
// The CASE ranks the confidence words, since sorting them as text would put Medium first. The
// match is exact, so any other spelling ranks 0 with the missing ones. Within a rank the latest
// published_at comes first.
constexpr const char* k_notables =
    "SELECT id, COALESCE(title,''), COALESCE(item_url,''), COALESCE(source,''), COALESCE(confidence,'') "
    "FROM items WHERE datetime(published_at) >= datetime(?1,'-7 day') ORDER BY CASE confidence "
    "WHEN 'High' THEN 3 WHEN 'Medium' THEN 2 WHEN 'Low' THEN 1 ELSE 0 END DESC, published_at DESC LIMIT 3";

// Floored to whole seconds because %S would otherwise print the clock's fraction as well.
std::string sql_moment(Timestamp now) {
  return date::format("%Y-%m-%d %H:%M:%S", std::chrono::floor<std::chrono::seconds>(now));
}

std::string utc_day(Timestamp t) {
  return date::format("%Y-%m-%d", std::chrono::floor<std::chrono::days>(t));
}

// A single bind is enough even where a statement names ?1 several times, as SQLite treats equal
// numbers as one parameter. New statements for this helper must keep the moment at ?1.
Result<db::Statement> prepare(db::Database& db, const char* sql, const std::string& moment) {
  db::Statement st = TRY(db.cached(sql));
  st.bind(1, moment);
  return st;
}

// Runs a statement and reads every row with `read`, in row order.
template <typename Row, typename Read>
Result<std::vector<Row>> query_rows(db::Database& db, const char* sql, const std::string& moment, Read read) {
  db::Statement st = TRY(prepare(db, sql, moment));
  std::vector<Row> rows;
  // A failed step or an unreadable row returns the error at once, so callers get the full list or
  // none of it.
  while (TRY(st.step())) {
    rows.push_back(TRY(read(st)));
  }
  return rows;
}

Result<int64_t> query_scalar_count(db::Database& db, const char* sql, const std::string& moment) {
  // TRY returns from the enclosing function. Inside this lambda it ends only the lambda, so every
  // failure passes the one place below that adds the "count: " prefix and keeps the error's kind.
  auto count = [&]() -> Result<int64_t> {
    db::Statement st = TRY(prepare(db, sql, moment));
    if (!TRY(st.step())) {
      return db::no_rows_error();
    }
    return int_column(st, 0);
  }();
  if (!count) {
    return Error(fmt::format("count: {}", count.error().message()), count.error().kind());
  }
  return count;
}

Result<std::vector<NameCount>> query_name_counts(db::Database& db, const char* sql,
                                                 const std::string& moment) {
  // Expects the statement to select the name as column 0 and the count as column 1, which the
  // sources, types, days, CVE and malware statements all do.
  return query_rows<NameCount>(db, sql, moment, [](const db::Statement& st) -> Result<NameCount> {
    return NameCount{TRY(text_column(st, 0)), TRY(int_column(st, 1))};
  });
}

Result<std::vector<TechniqueCount>> query_top_techniques(db::Database& db, const std::string& moment) {
  return query_rows<TechniqueCount>(
      db, k_top_techniques, moment, [](const db::Statement& st) -> Result<TechniqueCount> {
        return TechniqueCount{TRY(text_column(st, 0)), TRY(text_column(st, 1)), TRY(int_column(st, 2))};
      });
}

// NULL (no item in the window) reads as 0.0.
Result<double> query_scalar_real(db::Database& db, const char* sql, const std::string& moment) {
  // A lambda for the same reason as in query_scalar_count: each error gets its prefix in one
  // place.
  auto value = [&]() -> Result<double> {
    db::Statement st = TRY(prepare(db, sql, moment));
    if (!TRY(st.step()) || st.is_null(0)) {
      return 0.0;
    }
    return st.get_double(0);
  }();
  if (!value) {
    return Error(fmt::format("float: {}", value.error().message()), value.error().kind());
  }
  return value;
}

Result<std::vector<Notable>> query_notables(db::Database& db, const std::string& moment) {
  return query_rows<Notable>(db, k_notables, moment, [](const db::Statement& st) -> Result<Notable> {
    return Notable{TRY(int_column(st, 0)), TRY(text_column(st, 1)), TRY(text_column(st, 2)),
                   TRY(text_column(st, 3)), TRY(text_column(st, 4))};
  });
}

// Drops the error and yields an empty value. It is meant for the sections whose failure must not
// stop the report; render_weekly_report then omits their heading or line.
template <typename T>
T or_empty(Result<T> r) {
  return r ? std::move(r).value() : T{};
}

// The tail is the same with or without a link. A notable whose address is refused by
// markdown_link_target keeps its line and shows the title as plain text.
std::string notable_line(const Notable& n) {
  const std::string tail = fmt::format(" \xE2\x80\x94 {} (conf: {}) [id:{}]\n", markdown_text(n.source),
                                       markdown_text(n.confidence), n.id);
  if (auto target = markdown_link_target(n.url)) {
    return fmt::format("- [{}]({}){}", markdown_text(n.title), *target, tail);
  }
  return fmt::format("- {}{}", markdown_text(n.title), tail);
}

// join_name_counts inserts names as they are, so lists of database text pass through here first.
// The counts and their order do not change.
std::vector<NameCount> escaped(const std::vector<NameCount>& pairs) {
  std::vector<NameCount> out;
  out.reserve(pairs.size());
  for (const auto& [name, count] : pairs) {
    out.emplace_back(markdown_text(name), count);
  }
  return out;
}

}  // namespace

Result<WeeklyInputs> gather_weekly_inputs(db::Database& db, Timestamp now) {
  // Formatted once and shared by all the statements, so the window does not move while they run.
  const std::string moment = sql_moment(now);
  WeeklyInputs in;
  in.items = TRY(query_scalar_count(db, k_items_count, moment));
  in.iocs = TRY(query_scalar_count(db, k_iocs_count, moment));
  in.ioc_types = TRY(query_name_counts(db, k_iocs_by_type, moment));
  in.sources = TRY(query_name_counts(db, k_top_sources, moment));
  in.items_per_day = TRY(query_name_counts(db, k_items_per_day, moment));
  in.iocs_per_day = TRY(query_name_counts(db, k_iocs_per_day, moment));
  // From here on a failure costs only its own section. The statements above use TRY and end the
  // whole run.
  in.techniques = or_empty(query_top_techniques(db, moment));
  in.cves = or_empty(query_name_counts(db, k_top_cves, moment));
  in.malware = or_empty(query_name_counts(db, k_top_malware, moment));
  in.summary_coverage = query_scalar_real(db, k_summary_coverage, moment).value_or(0.0);
  in.ioc_coverage = query_scalar_real(db, k_ioc_coverage, moment).value_or(0.0);
  in.notables = or_empty(query_notables(db, moment));
  return in;
}

std::string render_weekly_report(const WeeklyInputs& in, Timestamp now) {
  const std::string to = utc_day(now);
  // 604,800 seconds are 7 × 86,400, the same span as the '-7 day' in the statements. Run on the
  // 15th, the title goes from the 8th to the 15th.
  const std::string from = utc_day(now - std::chrono::seconds(604'800));
  std::string md = fmt::format("# Weekly Report (UTC) \xE2\x80\x94 {} \xE2\x86\x92 {}\n", from, to);
  md += "\n## Overview\n";
  md += fmt::format("- Items ingested: {}\n", in.items);
  if (in.ioc_types.empty()) {
    md += fmt::format("- IOCs added: {}\n", in.iocs);
  } else {
    std::string types;
    for (const auto& [type, count] : in.ioc_types) {
      // The separator depends on whether text has been added already, so the first entry gets
      // none: "ip: 3, domain: 2".
      types += fmt::format("{}{}: {}", types.empty() ? "" : ", ", markdown_text(type), count);
    }
    md += fmt::format("- IOCs added: {} ({})\n", in.iocs, types);
  }
  if (!in.sources.empty()) {
    md += "- Top sources:\n";
    for (const auto& [source, count] : in.sources) {
      // Blank names are caught here because the statement replaces only NULL.
      md += fmt::format("  - {} ({})\n", text::is_blank(source) ? "(unknown)" : markdown_text(source), count);
    }
  }
  md += "\n## Highlights\n";
  if (!in.techniques.empty()) {
    md += "- Top MITRE techniques:\n";
    for (const TechniqueCount& t : in.techniques) {
      md += t.name.empty() ? fmt::format("  - {} ({})\n", markdown_text(t.id), t.count)
                           : fmt::format("  - {} \xE2\x80\x93 {} ({})\n", markdown_text(t.id),
                                         markdown_text(t.name), t.count);
    }
  }
  if (!in.cves.empty()) {
    // The leading line break puts an empty line between this entry and the techniques or heading
    // above it.
    md += fmt::format("\n- Top CVEs: {}\n", join_name_counts(escaped(in.cves)));
  }
  if (!in.malware.empty()) {
    md += fmt::format("\n- Top malware: {}\n", join_name_counts(escaped(in.malware)));
  }
  md += "\n## Trends\n";
  if (!in.items_per_day.empty()) {
    md += fmt::format("- Items/day: {}\n\n", join_name_counts(escaped(in.items_per_day)));
  }
  if (!in.iocs_per_day.empty()) {
    md += fmt::format("- IOCs/day: {}\n\n", join_name_counts(escaped(in.iocs_per_day)));
  }
  md += "\n## Coverage\n";
  // Rounded to one decimal: two items of three, 66.666..., print as 66.7%.
  md += fmt::format("- Items with summaries: {:.1f}%\n", in.summary_coverage);
  md += fmt::format("- Items yielding IOCs: {:.1f}%\n", in.ioc_coverage);
  if (!in.notables.empty()) {
    md += "\n## Notables\n";
    for (const Notable& n : in.notables) {
      md += notable_line(n);
    }
  }
  return md;
}

Result<std::string> build_weekly_report(const std::filesystem::path& db_path, Timestamp now) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing database is reported here and
  // never reaches the open call.
  const std::filesystem::path canonical = std::filesystem::canonical(db_path, ec);
  if (ec) {
    return Error(fmt::format("canonicalize({}): {}", paths::path_text(db_path),
                             fileio::os_error(ec.value()).message()));
  }
  // This connection is local to the call, so the worker does not share one with the rest of the
  // viewer.
  auto db = db::Database::open(canonical.native());
  if (!db) {
    return Error(fmt::format("open db '{}': {}", paths::path_text(canonical), db.error().message()));
  }
  WeeklyInputs in = TRY(gather_weekly_inputs(*db, now));
  return render_weekly_report(in, now);
}

std::string join_name_counts(const std::vector<NameCount>& pairs) {
  std::string out;
  for (const auto& [name, count] : pairs) {
    // Testing out is enough to find the first pair, since every pair adds at least its count in
    // brackets. ("A", 2) and ("B", 1) give "A (2), B (1)".
    if (!out.empty()) {
      out += ", ";
    }
    out += fmt::format("{} ({})", name, count);
  }
  return out;
}

std::string markdown_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // char may be signed, and UTF-8 bytes from 0x80 up would then be negative and pass the test
    // below 0x20. As unsigned values they fall through to the last branch and are copied
    // unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += ' ';
    } else if (c == '\\' || c == '[' || c == ']' || c == '<' || c == '>') {
      // The backslash itself is in the escaped set; otherwise one already in the text could cancel
      // the escape added here. "a[b]" becomes "a\[b\]".
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> markdown_link_target(std::string_view url) {
  // Without one of these two schemes there is no target, and notable_line then writes the title
  // without a link.
  if (!text::istarts_with_ascii(url, "http://") && !text::istarts_with_ascii(url, "https://")) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // These bytes could end or break the target inside "(...)". A percent sign is not among them,
    // so sequences that are already encoded are not encoded twice.
    if (u <= 0x20 || u == 0x7f || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\') {
      static constexpr char k_hex[] = "0123456789ABCDEF";
      out += '%';
      // The high four bits give the first digit and the low four the second: '(' is 0x28 and
      // becomes "%28".
      out += k_hex[u >> 4];
      out += k_hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string weekly_report_file_name(Timestamp now) {
  const iso_week::year_weeknum_weekday week{std::chrono::floor<std::chrono::days>(now)};
  // The year must be the ISO week's and not the calendar's. When 1 January is a Friday, it still
  // belongs to week 53 of the year before, and the name carries that year. Exports within one ISO
  // week share a name.
  return fmt::format("weekly-{}-W{:02}.md", static_cast<int>(week.year()),
                     static_cast<unsigned>(week.weeknum()));
}

Result<std::filesystem::path> write_weekly_report(const std::filesystem::path& db_path, std::string_view text,
                                                  Timestamp now) {
  std::filesystem::path parent = db_path.parent_path();
  // A bare file name has an empty parent, and "." stands in for it so that the folder is spelled
  // out as "./reports".
  const std::filesystem::path folder = (parent.empty() ? std::filesystem::path(".") : parent) / "reports";
  std::error_code ec;
  // An existing folder is not an error for create_directories, so repeated exports pass here.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return Error(fmt::format("mkdir reports: {}", fileio::os_error(ec.value()).message()));
  }
  const std::filesystem::path file = folder / weekly_report_file_name(now);
  auto written = [&]() -> Result<void> {
    fileio::OutputFile out = TRY(fileio::OutputFile::create(file));
    TRY(out.write(text));
    // The result of close is returned as well, so a failure that shows up only there is still
    // reported as a failed write.
    return out.close();
  }();
  if (!written) {
    return Error(fmt::format("write {}: {}", paths::path_text(file), written.error().message()));
  }
  return file;
}

void start_weekly_report_worker(ViewerApp& app) {
  if (app.weekly_running) {
    return;
  }
  // Set before the worker starts and cleared in poll_weekly_report, so no further build can start
  // until the result has been taken.
  app.weekly_running = true;
  // The path and the clock are captured as copies, leaving no reference to app in the worker. The
  // clock is read once, when the build begins, and that value serves both the queries and the
  // title.
  app.weekly_rx = start_worker<TextResult>([db = app.db_path, now = app.services.now] {
    auto report = build_weekly_report(db, now());
    return report ? TextResult::success(std::move(report).value())
                  : TextResult::failure(report.error().message());
  });
}

void export_weekly_report(ViewerApp& app) {
  // Writes the stored text without rebuilding it; the clock read here only determines the file
  // name.
  auto written = write_weekly_report(app.db_path, app.weekly_text, app.services.now());
  if (!written) {
    app.weekly_error = written.error().message();
    return;
  }
  app.export_toast = ExportToast{"Export completed", std::chrono::steady_clock::now()};
}

bool poll_weekly_report(ViewerApp& app) {
  auto got = take(app.weekly_rx);
  if (!got) {
    return false;
  }
  app.weekly_running = false;
  // TextResult carries the report or the error text in the same member, and ok tells which. After
  // a failure the previous weekly_text stays in place.
  if (const auto* r = std::get_if<TextResult>(&*got)) {
    if (r->ok) {
      app.weekly_text = r->text;
    } else {
      app.weekly_error = r->text;
    }
  } else {
    // Reached when the channel delivered something other than a TextResult. The running flag is
    // already cleared above, so a new build can be started.
    app.weekly_error = "Weekly worker disconnected";
  }
  return true;
}

}  // namespace vt::viewer
