/*
 * Turns one viewer action into one finished child run and one status text. A run resolves the
 * program, picks the database (the environment's, if set and non-empty, over the viewer's), and
 * starts the child in that database's folder. Each step returns a failure text at once, so no
 * child starts until the earlier checks have passed. Ingest and enrichment share one path that
 * probes the database and retries a failed start; the STIX export has its own path without either.
 * The environment, executable lookup and child start are all reached through ConsoleEnv.
 */
#include "viewer/core/console_runs.hpp"

#include "shared/console.hpp"
#include "shared/db.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <cstring>

namespace vt::viewer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_long_prefix = "\\\\?\\";

// At most one path component, and that one without an extension: a name for PATH search.
bool is_bare_program_name(const std::string& value) {
  fs::path p(value);
  size_t parts = 0;
  for (const auto& part : p) {
    (void)part;
    ++parts;
  }
  if (parts > 1) {
    return false;
  }
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return true;
  }
  // A dot at position 0 starts a hidden name, not an extension: "vorne-ti" and ".tool" are bare,
  // while "vorne-ti.exe" is not and must therefore exist as a path.
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0;
}

// fs::canonical resolves symbolic links and needs the path to exist, so a file that vanishes after
// the caller's existence check still ends here as an error text.
Result<fs::path> canonical_or_error(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) {
    return Error(fmt::format("canonicalize({}): {}", paths::path_text(p), ec.message()));
  }
  return c;
}

bool path_exists(const fs::path& p) {
  // With the error_code overload a path that cannot be examined, for example for lack of
  // permission, counts as missing instead of throwing.
  std::error_code ec;
  return fs::exists(p, ec);
}

// The status text of one output: capped at a character boundary, with how much was left out.
std::string capped(std::string_view text) {
  if (text.size() <= k_status_output_cap) {
    return std::string(text);
  }
  std::string_view head = text::cut_at_boundary(text, k_status_output_cap);
  // The count is taken from the head actually kept, not from the cap. If a character straddles
  // byte 2000 of a 2100-byte text and the head ends at 1999, the text reports 101 more bytes.
  return fmt::format("{}… [{} more bytes on standard error]", head, text.size() - head.size());
}

// The views do not own their text, so whatever they point at must outlive the run; the callers
// here pass string literals.
struct RunTexts {
  std::string_view subcommand;
  std::string_view success;
  std::string_view success_after_retry;
  std::string_view failure_label;  // "Ingest" / "Enrichment"
};

// The child gets the viewer's own database, absolute so that its working directory cannot
// change which file it names.
std::string child_db_value(const fs::path& db_path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(db_path, ec);
  // If no absolute form can be made, the path goes to the child as given.
  return paths::path_text(ec ? db_path : absolute);
}

// Shared body of ingest and enrichment. The order matters for the message: program, database
// existence and database opening are checked first, so a start failure is reported only once those
// have been ruled out.
TextResult run_ingest_family(const fs::path& viewer_db, const ConsoleEnv& ce, const RunTexts& texts) {
  auto cli = resolve_cli_path(ce);
  if (!cli) {
    return TextResult::failure(fmt::format("CLI resolve error: {}", cli.error().message()));
  }
  std::optional<std::string> from_env = ce.env("VORNE_TI_DB");
  // An empty variable counts as unset and leaves the viewer's database in use.
  const fs::path db_path = from_env && !from_env->empty() ? fs::path(*from_env) : viewer_db;
  if (!path_exists(db_path)) {
    return TextResult::failure(fmt::format("VORNE_TI_DB='{}' does not exist.", paths::path_text(db_path)));
  }
  const fs::path cwd = child_working_dir(db_path);
  // Only a probe: the result lives no longer than this if statement, so the viewer's extra handle
  // is gone before the child starts.
  if (auto opened = db::Database::open(db_path.native()); !opened) {
    return TextResult::failure(
        fmt::format("Failed to open DB '{}': {}", paths::path_text(db_path), opened.error().message()));
  }
  process::ChildSpec spec = console_child(*cli, {std::string(texts.subcommand)}, cwd, db_path);
  bool retried = false;
  auto outcome = run_with_prefix_retry(ce, std::move(spec), retried);
  if (!outcome) {
    std::string message = outcome.error().message();
    // After a retry the error already names both programs and both causes; only a single failed
    // start still needs the program and folder added.
    if (!retried) {
      message = fmt::format("Spawn failed for '{}': {} (cwd: {})", *cli, message, paths::path_text(cwd));
    }
    return TextResult::failure(message);
  }
  if (outcome->exit.success()) {
    return TextResult::success(std::string(retried ? texts.success_after_retry : texts.success));
  }
  const std::string status = render_exit_status(outcome->exit);
  // A child may print any bytes, so both outputs are repaired before they are measured, cut and
  // formatted.
  const std::string out = text::repair_utf8(outcome->out);
  const std::string err_text = text::repair_utf8(outcome->err);
  const std::string full =
      fmt::format("{} failed (exit {}): stdout: {}\nstderr: {}", texts.failure_label, status, out, err_text);
  // One oversized output is enough to send the full text of both to standard error, since the
  // status line below will have lost part of it.
  if (out.size() > k_status_output_cap || err_text.size() > k_status_output_cap) {
    vt::err_line(full);
  }
  return TextResult::failure(fmt::format("{} failed (exit {}): stdout: {}\nstderr: {}", texts.failure_label,
                                         status, capped(out), capped(err_text)));
}

}  // namespace

process::ChildSpec console_child(const std::string& cli, std::vector<std::string> args, const fs::path& cwd,
                                 const fs::path& db_path) {
  process::ChildSpec spec{cli, std::move(args), cwd, {{"VORNE_TI_DB", child_db_value(db_path)}}};
  spec.keep_sigpipe_ignored = true;
  return spec;
}

ConsoleEnv ConsoleEnv::system() {
  return ConsoleEnv{paths::env_var, paths::executable_path, process::run_child};
}

Result<std::string> resolve_cli_path(const ConsoleEnv& ce, std::string_view missing) {
  // Once the variable is set it decides alone: a path that does not exist is an error, and the
  // program beside the viewer is not tried.
  if (std::optional<std::string> value = ce.env("VORNE_TI_CLI")) {
    if (is_bare_program_name(*value)) {
      return *value;
    }
    if (!path_exists(*value)) {
      // The wording arrives at run time, so the compiler cannot check it. It may use one
      // placeholder; asking for more arguments makes fmt throw.
      return Error(fmt::format(fmt::runtime(missing), *value));
    }
    return paths::path_text(TRY(canonical_or_error(*value)));
  }
  auto exe = ce.executable();
  if (!exe) {
    return Error(fmt::format("current_exe failed: {}", exe.error().message()));
  }
  const fs::path candidate = exe->parent_path() / ce.console_name;
  if (!path_exists(candidate)) {
    return Error(fmt::format("CLI not found next to app: {} (or set VORNE_TI_CLI to full path)",
                             paths::path_text(candidate)));
  }
  return paths::path_text(TRY(canonical_or_error(candidate)));
}

Result<fs::path> resolve_db_path(const ConsoleEnv& ce) {
  // Unlike the run functions, this takes an empty variable as a given path, which then fails the
  // existence check.
  if (std::optional<std::string> value = ce.env("VORNE_TI_DB")) {
    if (!path_exists(*value)) {
      return Error(fmt::format("DB not found at VORNE_TI_DB={}", *value));
    }
    return canonical_or_error(*value);
  }
  auto exe = ce.executable();
  if (!exe) {
    return Error(fmt::format("current_exe(): {}", exe.error().message()));
  }
  fs::path folder = exe->parent_path();
  const fs::path candidate = (folder.empty() ? fs::path(".") : folder) / "ti.db";
  if (!path_exists(candidate)) {
    return Error(fmt::format("VORNE_TI_DB not set and ti.db not found next to the executable (expected: {})",
                             paths::path_text(candidate)));
  }
  return canonical_or_error(candidate);
}

fs::path child_working_dir(const fs::path& db_path) {
  // "/data/ti.db" gives "/data"; plain "ti.db" has no parent and gives ".", since an empty path is
  // no usable directory.
  fs::path folder = db_path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

std::string render_exit_status(const process::ChildExit& exit) {
  if (exit.signaled) {
    // glibc returns the name without "SIG" ("KILL" for 9), or null for a number it has no name
    // for.
    const char* name = sigabbrev_np(exit.code);
    return name != nullptr ? fmt::format("killed by signal {} (SIG{})", exit.code, name)
                           : fmt::format("killed by signal {}", exit.code);
  }
  // The unsigned view lets negative codes be recognised by their top bit: -1073741819 becomes
  // 0xc0000005, while 1 stays decimal.
  auto code = static_cast<uint32_t>(exit.code);
  if ((code & 0x80000000u) != 0) {
    return fmt::format("exit code: 0x{:x}", code);
  }
  return fmt::format("exit code: {}", code);
}

Result<process::ChildOutcome> run_with_prefix_retry(const ConsoleEnv& ce, process::ChildSpec spec,
                                                    bool& retried, std::string_view both_failed) {
  retried = false;
  auto first = ce.run(spec);
  // Only a failed start leads to a second attempt. A child that ran and exited with an error is a
  // result and is returned as it is.
  if (first) {
    return first;
  }
  const std::string program = text::repair_utf8(spec.program);
  if (!program.starts_with(k_long_prefix)) {
    return first;
  }
  // Drops the four prefix characters, so `\\?\C:\t\cli` is tried again as `C:\t\cli`.
  const std::string shorter = program.substr(k_long_prefix.size());
  spec.program = shorter;
  // Set before the second attempt, so it is true even when that fails; the caller relies on this
  // to leave the combined message unwrapped.
  retried = true;
  auto second = ce.run(spec);
  if (second) {
    return second;
  }
  return Error(fmt::format(fmt::runtime(both_failed), program, first.error().message(), shorter,
                           second.error().message()));
}

TextResult run_ingest_yesterday(const fs::path& db_path, const ConsoleEnv& ce) {
  // The tick is part of the first-attempt text only, so the status line shows whether the fallback
  // was needed.
  return run_ingest_family(
      db_path, ce, {"ingest-yesterday-only", " \xE2\x9C\x94 Ingest completed", "Ingest completed", "Ingest"});
}

TextResult run_enrich_iocs(const fs::path& db_path, const ConsoleEnv& ce) {
  return run_ingest_family(db_path, ce,
                           {"enrich-iocs", "Enrichment completed", "Enrichment completed", "Enrichment"});
}

StixExportResult run_export_stix(const fs::path& viewer_db, const ConsoleEnv& ce) {
  auto cli = resolve_cli_path(ce);
  if (!cli) {
    return {TextResult::failure(fmt::format("CLI resolve error: {}", cli.error().message())), std::nullopt};
  }
  std::optional<std::string> from_env = ce.env("VORNE_TI_DB");
  const fs::path db_path = from_env && !from_env->empty() ? fs::path(*from_env) : viewer_db;
  if (!path_exists(db_path)) {
    return {TextResult::failure(fmt::format("VORNE_TI_DB='{}' does not exist.", paths::path_text(db_path))),
            std::nullopt};
  }
  const fs::path cwd = child_working_dir(db_path);
  const std::string cwd_text = paths::path_text(cwd);
  // Started directly, without the prefix retry, so any start error is wrapped here with program
  // and folder.
  auto outcome = ce.run(console_child(*cli, {"export-stix"}, cwd, db_path));
  if (!outcome) {
    return {TextResult::failure(
                fmt::format("Spawn failed for {}: {} (cwd: {})", *cli, outcome.error().message(), cwd_text)),
            std::nullopt};
  }
  // Only standard error is reported for a failed export; standard output is not looked at.
  if (!outcome->exit.success()) {
    const std::string err_text = text::repair_utf8(outcome->err);
    if (err_text.size() > k_status_output_cap) {
      vt::err_line(fmt::format("Export failed ({}): {}", render_exit_status(outcome->exit), err_text));
    }
    return {
        TextResult::failure(fmt::format("Export failed (status {}): {}\n(cli: {} | cwd: {})",
                                        render_exit_status(outcome->exit), capped(err_text), *cli, cwd_text)),
        std::nullopt};
  }
  // The folder is handed back on success alone; every failure above returns nullopt, leaving the
  // caller nothing to open.
  return {TextResult::success(fmt::format("\xE2\x9C\x94 STIX export completed to {}", cwd_text)), cwd};
}

}  // namespace vt::viewer
