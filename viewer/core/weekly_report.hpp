#pragma once

// The weekly report: a one-page Markdown summary of the last seven days of the database, built
// on a worker thread with its own connection, and its export into reports/ beside the database.

#include "shared/db.hpp"
#include "shared/time.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::viewer {

struct ViewerApp;

using NameCount = std::pair<std::string, int64_t>;

struct TechniqueCount {
  std::string id;
  std::string name;
  int64_t count = 0;
};

struct Notable {
  int64_t id = 0;
  std::string title;
  std::string url;
  std::string source;
  std::string confidence;
};

// What the twelve report statements gathered.
struct WeeklyInputs {
  int64_t items = 0;
  int64_t iocs = 0;
  std::vector<NameCount> ioc_types;
  std::vector<NameCount> sources;
  std::vector<NameCount> items_per_day;
  std::vector<NameCount> iocs_per_day;
  std::vector<TechniqueCount> techniques;
  std::vector<NameCount> cves;
  std::vector<NameCount> malware;
  double summary_coverage = 0.0;
  double ioc_coverage = 0.0;
  std::vector<Notable> notables;
};

// Runs the statements over the seven days before `now`. The item and IOC counts and the
// lists by type, source and day end the run at their first failure ("count: {e}" for the
// counts, the SQLite text for the lists); the other statements count as empty (0.0) instead.
Result<WeeklyInputs> gather_weekly_inputs(db::Database& db, Timestamp now);

// The Markdown text of the report; {to} is the UTC date of `now`, {from} seven days earlier.
std::string render_weekly_report(const WeeklyInputs& in, Timestamp now);

// Canonicalises the path, opens a connection of its own (no schema batch), gathers and renders.
// Fails with "canonicalize({path}): {e}", "open db '{path}': {e}" or a statement's text.
Result<std::string> build_weekly_report(const std::filesystem::path& db_path, Timestamp now);

// "{name} ({count})" for each pair, joined with ", ".
std::string join_name_counts(const std::vector<NameCount>& pairs);

// Outside text as Markdown shows it literally: line breaks and other control characters become
// blanks, and \ [ ] < > are escaped, so no text can start a link, an image or HTML.
std::string markdown_text(std::string_view s);

// The link target of an http or https address (scheme in any letter case), with blanks,
// control characters, parentheses, angle brackets and backslashes percent-encoded; none for
// any other address.
std::optional<std::string> markdown_link_target(std::string_view url);

// "weekly-{ISO year}-W{ISO week, two digits}.md" of the UTC date of `now`.
std::string weekly_report_file_name(Timestamp now);

// Writes the text to reports/{weekly file name} in the database's folder ("./reports" for a
// bare file name), creating the folder. Fails with "mkdir reports: {e}" or "write {path}: {e}".
Result<std::filesystem::path> write_weekly_report(const std::filesystem::path& db_path, std::string_view text,
                                                  Timestamp now);

// Starts a build on a worker thread with a copy of the database path and the clock; does
// nothing while one runs.
void start_weekly_report_worker(ViewerApp& app);

// "Export .md": writes the report; a failure goes to `weekly_error`, a success sets the toast.
void export_weekly_report(ViewerApp& app);

// The poll of the weekly channel; true when it took a result.
bool poll_weekly_report(ViewerApp& app);

}  // namespace vt::viewer
