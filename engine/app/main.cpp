#include "engine/cli/cli.hpp"
#include "shared/console.hpp"

int main(int argc, char** argv) {
  vt::cli::Cli cli = vt::cli::parse_cli_or_exit(argc, argv);
  // The start-up and the arms are not wired in yet.
  vt::err("{}: not built yet", vt::cli::subcommand_name(cli.command));
  return 1;
}
