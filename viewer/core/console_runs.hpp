#pragma once

// Finding and running the console program `vorne-ti` for the viewer's long actions. Every run
// blocks until the child ends, so it is only ever called on a worker thread, and returns one
// text for the status line.

#include "shared/process.hpp"
#include "shared/result.hpp"
#include "viewer/core/channel.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::viewer {

// What the runs read of the process and how they start children; tests replace members.
struct ConsoleEnv {
  std::function<std::optional<std::string>(const char*)> env;
  std::function<Result<std::filesystem::path>()> executable;
  std::function<Result<process::ChildOutcome>(const process::ChildSpec&)> run;
  // The console program's name beside the viewer.
  std::string console_name = "vorne-ti";
  static ConsoleEnv system();
};

// VORNE_TI_CLI (a bare name unchanged, else it must exist and is made canonical), or
// `vorne-ti` beside the viewer. The error is the text the status line shows; `missing` is the
// text for a VORNE_TI_CLI that names no file (the statistics run words it differently).
inline constexpr std::string_view k_cli_missing_text = "VORNE_TI_CLI missing: {}";
Result<std::string> resolve_cli_path(const ConsoleEnv& ce, std::string_view missing = k_cli_missing_text);

// VORNE_TI_DB (must exist), or ti.db beside the viewer; canonical.
Result<std::filesystem::path> resolve_db_path(const ConsoleEnv& ce);

// A console child: the subcommand and its arguments, run in `cwd` with VORNE_TI_DB set to the
// database (made absolute, so the working directory cannot change which file it names).
process::ChildSpec console_child(const std::string& cli, std::vector<std::string> args,
                                 const std::filesystem::path& cwd, const std::filesystem::path& db_path);

// The child's working directory: the database's folder, "." when the path has none.
std::filesystem::path child_working_dir(const std::filesystem::path& db_path);

// "exit code: 1"; a code with bit 31 set in hex after 0x; a signal as "killed by signal 9 (SIGKILL)".
std::string render_exit_status(const process::ChildExit& exit);

// Starts the child; when that fails and the program begins with the extended-length prefix
// `\\?\`, once more without it. `retried` tells which attempt ran; the error names both, in
// `both_failed` (program, first error, program without the prefix, second error).
inline constexpr std::string_view k_both_spawns_failed_text = "Spawn failed for '{}': {} (fallback '{}': {})";
Result<process::ChildOutcome> run_with_prefix_retry(const ConsoleEnv& ce, process::ChildSpec spec,
                                                    bool& retried,
                                                    std::string_view both_failed = k_both_spawns_failed_text);

// How much of each output a status text holds; the whole text goes to standard error.
inline constexpr size_t k_status_output_cap = 2000;

// `ingest-yesterday-only` and `enrich-iocs` for the database the viewer shows.
TextResult run_ingest_yesterday(const std::filesystem::path& db_path,
                                const ConsoleEnv& ce = ConsoleEnv::system());
TextResult run_enrich_iocs(const std::filesystem::path& db_path, const ConsoleEnv& ce = ConsoleEnv::system());

// `export-stix` into exports/ beside the database. On success `open_folder` is the folder to
// show (the database's folder).
struct StixExportResult {
  TextResult text;
  std::optional<std::filesystem::path> open_folder;
};
StixExportResult run_export_stix(const std::filesystem::path& db_path,
                                 const ConsoleEnv& ce = ConsoleEnv::system());

}  // namespace vt::viewer
