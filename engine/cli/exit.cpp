/*
 * Turns the process arguments into a Cli for the caller, or prints the page or error that parsing
 * produced and ends the process with its status.
 */
#include "engine/cli/cli.hpp"
#include "shared/console.hpp"

#include <cstdlib>

namespace vt::cli {

Cli parse_cli_or_exit(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  ParseOutcome outcome = parse_cli(args);
  if (auto* cli = std::get_if<Cli>(&outcome)) {
    return std::move(*cli);
  }
  const ParseExit& exit = std::get<ParseExit>(outcome);
  if (exit.stream == Stream::out) {
    out_text(exit.text);
  } else {
    err_text(exit.text);
  }
  std::exit(exit.status);
}

}  // namespace vt::cli
