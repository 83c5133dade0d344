/*
 * Has the console program summarise one item, then fetches the result from the database, since the
 * child's standard output serves only for error reports. Both steps use the same resolved database
 * path, so the row read is from the file the child was given. Failures of the child are shortened
 * for display, while the full text goes to standard error.
 */
#include "viewer/core/summary.hpp"

#include "shared/console.hpp"
#include "shared/db.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"
#include "viewer/core/strict_columns.hpp"

#include <fmt/format.h>

namespace vt::viewer {

std::string_view default_summary_text() {
  return k_summary_not_available;
}

// Keeps the tail. With `max_bytes` 7, the ten bytes "aaaa\nbbbbb" are first cut at offset 3; the
// line break at 4 then moves the start to 5, giving "…bbbbb". The ellipsis comes on top of
// `max_bytes`.
std::string stderr_excerpt(std::string_view err, size_t max_bytes) {
  std::string_view rest = text::trim_ws(err);
  if (rest.size() <= max_bytes) {
    return std::string(rest);
  }
  size_t from = rest.size() - max_bytes;
  // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping over them keeps the cut from
  // starting inside one.
  while (from < rest.size() && (static_cast<unsigned char>(rest[from]) & 0xC0) == 0x80) {
    ++from;
  }
  // Prefer the start of a line, so the excerpt begins with a whole message.
  if (size_t line = rest.find('\n', from); line != std::string_view::npos && line + 1 < rest.size()) {
    from = line + 1;
  }
  return fmt::format("\xE2\x80\xA6{}", rest.substr(from));
}

Result<std::string> read_summary_row(const std::filesystem::path& db_path, int64_t item_id) {
  auto db = db::Database::open(db_path.string());
  if (!db) {
    return Error(fmt::format("open db '{}': {}", paths::path_text(db_path), db.error().message()));
  }
  // The lambda gives TRY a place to return to, so that errors of prepare, step and column read all
  // get the same prefix below.
  auto query = [&]() -> Result<std::string> {
    // COALESCE turns NULL into '', so the strict text reader is given text.
    db::Statement st = TRY(db->prepare("SELECT COALESCE(summary, '') FROM items WHERE id = ?1"));
    st.bind(1, item_id);
    if (!TRY(st.step())) {
      return std::string();
    }
    return text_column(st, 0);
  };
  auto summary = query();
  if (!summary) {
    return Error(fmt::format("query summary: {}", summary.error().message()));
  }
  return summary;
}

TextResult run_summarize_one(int64_t item_id, const ConsoleEnv& ce) {
  auto cli = resolve_cli_path(ce);
  if (!cli) {
    return TextResult::failure(cli.error().message());
  }
  auto db_path = resolve_db_path(ce);
  if (!db_path) {
    return TextResult::failure(db_path.error().message());
  }
  auto outcome = ce.run(
      console_child(*cli, {"summarize-one", std::to_string(item_id)}, child_working_dir(*db_path), *db_path));
  if (!outcome) {
    return TextResult::failure(fmt::format("spawn failed: {} ({})", *cli, outcome.error().message()));
  }
  if (!outcome->exit.success()) {
    const std::string status = render_exit_status(outcome->exit);
    // Repaired before the excerpt is taken, because the excerpt's cut relies on well-formed UTF-8.
    const std::string err_out = text::repair_utf8(outcome->err);
    err_text(fmt::format("summarize-one failed (status {}):\nstderr: {}\nstdout: {}\n", status, err_out,
                         text::repair_utf8(outcome->out)));
    const std::string excerpt = stderr_excerpt(err_out);
    return TextResult::failure(excerpt.empty()
                                   ? fmt::format("summarize-one failed ({})", status)
                                   : fmt::format("summarize-one failed ({}): {}", status, excerpt));
  }
  auto summary = read_summary_row(*db_path, item_id);
  if (!summary) {
    return TextResult::failure(
        fmt::format("Summarized, but failed to read summary from DB: {}", summary.error().message()));
  }
  if (text::is_blank(*summary)) {
    return TextResult::success(std::string(k_summary_not_available));
  }
  return TextResult::success(std::move(summary).value());
}

}  // namespace vt::viewer
