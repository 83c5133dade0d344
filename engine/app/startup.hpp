#pragma once

#include "engine/cli/cli.hpp"
#include "engine/store/sources.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <filesystem>
#include <string>

namespace vt::app {

// The database path of the run and its text form (invalid sequences as U+FFFD), for arms and
// tasks that open connections of their own.
struct DatabasePath {
  std::filesystem::path path;
  std::string text;
};

// The user agent of every outside request: "-VorneCTI/v1.4 (+<maker's address>)".
std::string user_agent();

// VORNE_TI_DB unchanged when it is set, valid UTF-8 and not empty; otherwise --db made absolute
// against the executable's folder. Fails only when that folder cannot be found.
Result<DatabasePath> database_path(const cli::Cli& cli, const cli::EnvLookup& env);

// The feed list: config/feeds.yaml beside the executable when it exists, else --feeds as given.
// The error is the OS or YAML reader's message alone, without the file name.
Result<store::Feeds> read_feed_list(const cli::Cli& cli);

// The whole run after parsing: start-up, the chosen arm, then release in reverse order. The
// error is the first fatal start-up error or the arm's.
Result<void> run_main(const cli::Cli& cli);

}  // namespace vt::app
