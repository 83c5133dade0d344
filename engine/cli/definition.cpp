/*
 * Builds the description of the command line, with its global options and subcommands, and turns
 * the values matched for a subcommand into a Commands value. The three name helpers convert
 * between option names, identifiers and value names. cli_command() hands out one shared
 * definition, and commands_from_matches relies on values arriving in the order of the subcommand's
 * arguments.
 */
#include "engine/cli/definition.hpp"

#include <cctype>

namespace vt::cli {

// "exclude-retweets" becomes "exclude_retweets".
std::string id_from_long(std::string_view long_name) {
  std::string id(long_name);
  for (char& c : id) {
    if (c == '-') {
      c = '_';
    }
  }
  return id;
}

std::string value_name_from_long(std::string_view long_name) {
  std::string name = id_from_long(long_name);
  for (char& c : name) {
    // The cast matters: toupper is undefined for negative char values.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// Lowers the case only, so "DB_PATH" gives "db_path"; a hyphen would stay.
std::string id_from_value_name(std::string_view value_name) {
  std::string id(value_name);
  for (char& c : id) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return id;
}

CliCommand build_cli_command() {
  using K = Kind;
  CliCommand cmd;
  cmd.name = "vorne-ti";
  cmd.version = "v1.4.3";
  cmd.about = "Vorne Cyber Threat Intelligence";
  cmd.globals.push_back(opt<K::text>("db", global_field(&Cli::db)).def("ti.db").help("SQLite DB path"));
  define_subcommands(cmd);
  cmd.globals.push_back(
      opt<K::text>("feeds", global_field(&Cli::feeds)).def("feeds.yaml").help("Path to feeds.yaml"));
  cmd.globals.push_back(opt<K::text>("sources", global_field(&Cli::sources))
                            .def("sources.yaml")
                            .help("Path to sources.yaml (optional)"));
  // The braced types of this default and the next are those of the Cli fields they fill.
  cmd.globals.push_back(opt<K::usize>("concurrency", global_field(&Cli::concurrency))
                            .def(std::size_t{6})
                            .help("Max parallel feed/article tasks"));
  cmd.globals.push_back(opt<K::u64>("timeout", global_field(&Cli::timeout))
                            .def(std::uint64_t{30})
                            .help("HTTP request timeout (seconds)"));
  return cmd;
}

const CliCommand& cli_command() {
  static const CliCommand cmd = build_cli_command();
  return cmd;
}

Result<Commands> commands_from_matches(const SubcommandDef& sub,
                                       const std::vector<std::optional<Value>>& matches) {
  Cli cli;
  // Must come before the loop, since the assignments write into this subcommand's record. The rest
  // of `cli` is scratch and is dropped.
  cli.command = sub.make();
  for (std::size_t i = 0; i < sub.args.size(); ++i) {
    const ArgDef& arg = sub.args[i];
    // A list shorter than the arguments counts as "not provided" for the rest.
    const std::optional<Value>* match = i < matches.size() ? &matches[i] : nullptr;
    if (match == nullptr || !match->has_value()) {
      if (arg.required != Required::optional) {
        return make_error("the following required argument was not provided: {}", arg.id);
      }
      // An optional argument without a value keeps what make() set.
      continue;
    }
    arg.assign(cli, **match);
  }
  // Moved explicitly, because a member of a local is not moved on return by itself.
  return std::move(cli.command);
}

}  // namespace vt::cli
