/*
 * Takes one command line from parsing to exit status, printing the error report if the run fails.
 */
#include "engine/app/entry.hpp"

#include "engine/app/startup.hpp"
#include "engine/cli/cli.hpp"
#include "shared/console.hpp"

namespace vt::app {

int cli_main(int argc, char** argv) {
  const cli::Cli cli = cli::parse_cli_or_exit(argc, argv);
  Result<void> result = run_main(cli);
  if (!result) {
    err_text(format_error_report(result.error()));
    return 1;
  }
  return 0;
}

}  // namespace vt::app
