/*
 * Runs the console program's `stats` command as a child process and hands back its output as text.
 * Control passes through checks that each return early with their own message: the program, the
 * variable, the file, its canonical path, the start of the child and lastly its exit status. Only
 * a child that ran and succeeded gives a success.
 */
#include "viewer/core/stats_run.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

namespace vt::viewer {

TextResult run_stats(int days, bool include_junk, const ConsoleEnv& ce) {
  auto cli = resolve_cli_path(ce, "VORNE_TI_CLI points to missing file: {}");
  if (!cli) {
    return TextResult::failure(cli.error().message());
  }
  // Only VORNE_TI_DB: the statistics never fall back to the viewer's own database path.
  std::optional<std::string> value = ce.env("VORNE_TI_DB");
  if (!value) {
    return TextResult::failure("VORNE_TI_DB not set");
  }
  std::error_code ec;
  // With `ec` passed, a lookup that fails reads as "not found" instead of throwing; an empty value
  // ends here too.
  if (!std::filesystem::exists(*value, ec)) {
    return TextResult::failure(fmt::format("DB not found at VORNE_TI_DB={}", *value));
  }
  // The child gets a working directory of its own, so a relative path must become absolute before
  // it is handed over.
  const std::filesystem::path db_path = std::filesystem::canonical(*value, ec);
  if (ec) {
    return TextResult::failure(fmt::format("canonicalize({}): {}", *value, ec.message()));
  }
  const std::filesystem::path cwd = child_working_dir(db_path);
  std::vector<std::string> args = {"stats", "--days", std::to_string(days)};
  if (include_junk) {
    args.emplace_back("--include-junk");
  }
  err("[stats] exe={} cwd={} db={} days={} include_junk={}", *cli, paths::path_text(cwd),
      paths::path_text(db_path), days, include_junk ? "true" : "false");
  auto outcome = ce.run(console_child(*cli, std::move(args), cwd, db_path));
  if (!outcome) {
    return TextResult::failure(fmt::format("spawn failed: {} ({})", *cli, outcome.error().message()));
  }
  if (!outcome->exit.success()) {
    return TextResult::failure(fmt::format("Stats failed (exit {}): {}\nstdout: {}",
                                           render_exit_status(outcome->exit), text::repair_utf8(outcome->err),
                                           text::repair_utf8(outcome->out)));
  }
  return TextResult::success(text::repair_utf8(outcome->out));
}

}  // namespace vt::viewer
