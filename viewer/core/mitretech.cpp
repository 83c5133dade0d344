/*
 * Gets an item's techniques by running the console program and reading back what it stored.
 * `run_update_techniques` resolves both paths, waits for the child, then prefers the table over
 * the printed text, because `read_technique_lines` returns all rows of the item and not just those
 * of this run. Both sources build their lines with `technique_line`, so the window shows the same
 * form whichever one was used.
 */
#include "viewer/core/mitretech.hpp"

#include "shared/console.hpp"
#include "shared/db.hpp"
#include "shared/paths.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"
#include "viewer/core/strict_columns.hpp"

#include <fmt/format.h>

namespace vt::viewer {
namespace {

std::string technique_line(std::string_view id, std::string_view rest, bool rest_is_blank) {
  return rest_is_blank ? std::string(id) : fmt::format("{} {}", id, rest);
}

}  // namespace

size_t technique_count(const std::vector<std::string>& lines) {
  // The placeholder is itself a line of the list, so without this test a run that found nothing
  // would count as 1.
  return lines.size() == 1 && lines[0] == k_no_techniques_found ? 0 : lines.size();
}

Result<std::vector<std::string>> read_technique_lines(const std::filesystem::path& db_path, int64_t item_id) {
  auto db = db::Database::open(db_path.string());
  if (!db) {
    return Error(fmt::format("could not open DB '{}': {}", paths::path_text(db_path), db.error().message()));
  }
  auto st = db->prepare(
      "SELECT technique_id, technique_name FROM item_techniques WHERE item_id = ?1 ORDER BY technique_id");
  if (!st) {
    return Error(fmt::format("DB prepare failed: {}", st.error().message()));
  }
  st->bind(1, item_id);
  std::vector<std::string> lines;
  while (true) {
    auto row = st->step();
    if (!row) {
      return Error(fmt::format("DB query_map error: {}", row.error().message()));
    }
    // A successful step holding false means there are no more rows; a failed step was handled
    // above.
    if (!*row) {
      break;
    }
    auto id = text_column(*st, 0);
    auto name = text_column(*st, 1);
    // An unreadable row is passed over so that the item's other techniques still show.
    if (!id || !name) {
      continue;
    }
    lines.push_back(technique_line(*id, *name, text::is_blank(*name)));
  }
  return lines;
}

std::vector<std::string> technique_lines_from_output(std::string_view out) {
  // The sub-technique part is optional: "T1059.001 PowerShell" gives the id "T1059.001" and the
  // rest "PowerShell". The word boundary refuses "T10591", which has a fifth digit. Being static,
  // the pattern is built once.
  static const Regex pattern = Regex::fixed(R"((T\d{4}(?:\.\d{3})?)\b\s*(.*))");
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string_view::npos) {
      end = out.size();
    }
    std::string_view line = out.substr(pos, end - pos);
    // After a last line without a newline this lands one past the end, which the loop condition
    // accepts as finished.
    pos = end + 1;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    line = text::trim_ws(line);
    if (line.empty()) {
      continue;
    }
    if (auto m = pattern.find(line)) {
      const std::string_view rest = text::trim_ws(m->str(line, 2));
      lines.push_back(technique_line(m->str(line, 1), rest, rest.empty()));
    }
  }
  return lines;
}

Result<std::vector<std::string>> run_update_techniques(int64_t item_id, const ConsoleEnv& ce) {
  auto cli = resolve_cli_path(ce);
  if (!cli) {
    return Error(fmt::format("Failed to resolve CLI path: {}", cli.error().message()));
  }
  auto db_path = resolve_db_path(ce);
  if (!db_path) {
    return Error(fmt::format("Failed to resolve DB path: {}", db_path.error().message()));
  }
  bool retried = false;
  auto outcome = run_with_prefix_retry(ce,
                                       console_child(*cli, {"update-techniques", std::to_string(item_id)},
                                                     child_working_dir(*db_path), *db_path),
                                       retried, "Failed to spawn '{}': {} (fallback '{}': {})");
  if (!outcome) {
    // After a retry the error already carries the full text with both attempts, so only a
    // first-attempt error gets the prefix here.
    return Error(retried ? outcome.error().message()
                         : fmt::format("Failed to spawn '{}': {}", *cli, outcome.error().message()));
  }
  const std::string out = text::repair_utf8(outcome->out);
  if (!outcome->exit.success()) {
    return Error(fmt::format("update-techniques failed (exit: {}).\n--- stdout ---\n{}\n--- stderr ---\n{}",
                             render_exit_status(outcome->exit), out, text::repair_utf8(outcome->err)));
  }
  auto from_db = read_technique_lines(*db_path, item_id);
  if (from_db && !from_db->empty()) {
    return from_db;
  }
  // Logged now because the printed output may still supply the lines, and then this error would
  // not reach the caller.
  if (!from_db) {
    err("mitre: {}", from_db.error().message());
  }
  std::vector<std::string> lines = technique_lines_from_output(out);
  if (!lines.empty()) {
    return lines;
  }
  // A table that could not be read is not "nothing found".
  if (!from_db) {
    return Error(fmt::format("Failed to read techniques from DB: {}", from_db.error().message()));
  }
  return std::vector<std::string>{std::string(k_no_techniques_found)};
}

}  // namespace vt::viewer
