#pragma once

#include "engine/app/startup.hpp"
#include "engine/cli/cli.hpp"
#include "engine/net/http.hpp"
#include "engine/store/sources.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vt::app {

// What the start-up hands every arm. The arms borrow it for the length of the run.
struct RunContext {
  const cli::Cli& cli;
  const DatabasePath& db_path;
  db::Database& conn;  // the command connection
  const std::vector<std::string>& feed_urls;
  const store::SourceMetaIndex& source_index;
  std::shared_ptr<net::HttpClient> http;  // the shared client; tasks take copies of the handle
};

// Runs the arm of the chosen subcommand; its result is the run's result.
Result<void> dispatch(RunContext& ctx);

}  // namespace vt::app
