/*
 * Turns the words of the command line into a Cli, or into a ParseExit holding the text, stream and
 * status to end with. parse_cli reads global options up to the first plain word, which names the
 * subcommand, and parse_subcommand reads the rest against that subcommand's own arguments. Both
 * levels use a LevelReader: the words are read first, then finish fills the gaps, and only then do
 * the matches become record fields. A match slot and its ArgDef share one index throughout, so the
 * definitions must keep their order between these steps.
 */
#include "engine/cli/cli.hpp"
#include "engine/cli/definition.hpp"
#include "engine/cli/help.hpp"
#include "engine/cli/values.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

namespace vt::cli {
namespace {

using Matches = std::vector<std::optional<Value>>;

ParseExit page(std::string text) {
  return ParseExit{std::move(text), Stream::out, 0};
}

ParseExit usage_exit(std::string_view message, std::string_view usage) {
  return ParseExit{usage_error(message, usage), Stream::err, 2};
}

// Words from the command line are shown as text even when they are not valid UTF-8.
std::string shown(std::string_view word) {
  return text::repair_utf8(word);
}

// A lone "-" counts as an ordinary word, but "-5" does not, so a negative number is given as
// "--days=-5" or, for a positional, after "--".
bool is_option_like(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// Reads the arguments of one level: "--name value", "--name=value", flags and (for a
// subcommand) positionals. Fills `matches` with what the command line gave; help or an
// error comes back as a ParseExit.
class LevelReader {
 public:
  // Only a reference to defs is kept, so the definitions must outlive the reader; the usage line
  // is the reader's own copy.
  LevelReader(const std::vector<ArgDef>& defs, std::string usage) : m_defs(defs), m_usage(std::move(usage)) {
    m_matches.resize(defs.size());
  }

  Matches& matches() { return m_matches; }
  const std::string& usage() const { return m_usage; }

  // A long option at args[i]; advances i past its value.
  std::optional<ParseExit> read_option(const std::vector<std::string>& args, std::size_t& i) {
    std::string_view word = args[i];
    std::string_view name = word.substr(2);
    std::optional<std::string_view> attached;
    // The first '=' splits the word, so "--webhook-header=a=b" has the value "a=b", and "--out="
    // supplies an empty value rather than none.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      attached = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::size_t idx = find_long(name);
    if (idx == m_defs.size()) {
      return usage_exit(fmt::format("unexpected argument '--{}' found", shown(name)), m_usage);
    }
    const ArgDef& def = m_defs[idx];
    std::string raw;
    if (!def.takes_value()) {
      if (attached) {
        return usage_exit(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                      shown(*attached), arg_display(def)),
                          m_usage);
      }
      // A flag goes through the same conversion and duplicate check as other arguments, so giving
      // it twice is an error.
      raw = "true";
    } else if (attached) {
      raw = std::string(*attached);
    } else if (i + 1 < args.size() && !is_option_like(args[i + 1])) {
      // Leaves i on the value; the caller's loop then steps past it. In "--out --limit 5" the next
      // word looks like an option, so --out is reported as lacking a value.
      raw = args[++i];
    } else {
      return usage_exit(fmt::format("a value is required for '{}' but none was supplied", arg_display(def)),
                        m_usage);
    }
    return store(idx, raw);
  }

  // A positional word; a word beyond the last positional argument is unexpected.
  std::optional<ParseExit> read_positional(std::string_view word) {
    for (std::size_t idx = 0; idx < m_defs.size(); ++idx) {
      if (m_defs[idx].positional() && !m_matches[idx]) {
        return store(idx, std::string(word));
      }
    }
    return usage_exit(fmt::format("unexpected argument '{}' found", shown(word)), m_usage);
  }

  // After the words: environment fallbacks, the required check, then defaults.
  std::optional<ParseExit> finish(const EnvLookup& env) {
    std::vector<std::string> missing;
    for (std::size_t idx = 0; idx < m_defs.size(); ++idx) {
      const ArgDef& def = m_defs[idx];
      if (m_matches[idx]) {
        continue;
      }
      if (def.env_name && env) {
        // An empty variable counts as unset: an empty path is no path.
        if (auto value = env(*def.env_name); value && !value->empty()) {
          // Goes through store like a typed word, so a bad value gives the same kind of error;
          // once stored, the default is not used.
          if (auto err = store(idx, *value)) {
            return err;
          }
          continue;
        }
      }
      // The default text is parsed as if typed, so one that does not convert fails whenever it is
      // needed. An optional argument without a default matches neither branch and keeps an empty
      // slot.
      if (def.default_text) {
        if (auto err = store(idx, *def.default_text)) {
          return err;
        }
      } else if (def.required == Required::yes) {
        missing.push_back(arg_display(def));
      }
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const std::string& m : missing) {
        message += "\n  " + m;
      }
      return usage_exit(message, m_usage);
    }
    return std::nullopt;
  }

 private:
  std::size_t find_long(std::string_view name) const {
    for (std::size_t idx = 0; idx < m_defs.size(); ++idx) {
      // Positionals have an empty long name, and without the first test "--=x" would match one of
      // them. A miss returns the size of the list, which read_option checks for.
      if (!m_defs[idx].positional() && m_defs[idx].long_name == name) {
        return idx;
      }
    }
    return m_defs.size();
  }

  std::optional<ParseExit> store(std::size_t idx, const std::string& raw) {
    const ArgDef& def = m_defs[idx];
    auto& slot = m_matches[idx];
    if (slot && def.kind != Kind::text_list) {
      return usage_exit(fmt::format("the argument '{}' cannot be used multiple times", arg_display(def)),
                        m_usage);
    }
    Result<Value> value = convert_value(def.kind, raw);
    if (!value) {
      return usage_exit(fmt::format("invalid value '{}' for '{}': {}", shown(raw), arg_display(def),
                                    value.error().message()),
                        m_usage);
    }
    // The first value creates the list and later ones are appended in order. convert_value has to
    // deliver a single string for this kind, or std::get throws.
    if (def.kind == Kind::text_list) {
      if (!slot) {
        slot = Value(std::vector<std::string>{});
      }
      std::get<std::vector<std::string>>(*slot).push_back(std::get<std::string>(*value));
    } else {
      slot = std::move(*value);
    }
    return std::nullopt;
  }

  const std::vector<ArgDef>& m_defs;
  std::string m_usage;
  Matches m_matches;
};

const SubcommandDef* find_subcommand(const CliCommand& cmd, std::string_view name) {
  for (const SubcommandDef& sub : cmd.subcommands) {
    if (sub.name == name) {
      return &sub;
    }
  }
  return nullptr;
}

// `help [COMMAND]`: the words after "help".
ParseOutcome help_command(const CliCommand& cmd, const std::vector<std::string>& args, std::size_t i) {
  const std::string usage = help_command_usage(cmd);
  if (i == args.size()) {
    return page(top_help(cmd));
  }
  std::string_view word = args[i];
  std::string text;
  // help is not in the subcommand table, so its own page has to be matched before the lookup.
  if (word == "help" || word == "-h" || word == "--help") {
    text = help_command_help(cmd);
  } else if (is_option_like(word)) {
    return usage_exit(fmt::format("unexpected argument '{}' found", shown(word)), usage);
  } else if (const SubcommandDef* sub = find_subcommand(cmd, word)) {
    text = subcommand_help(cmd, *sub);
  } else {
    return usage_exit(fmt::format("unrecognized subcommand '{}'", shown(word)), usage);
  }
  if (i + 1 < args.size()) {
    return usage_exit(fmt::format("unexpected argument '{}' found", shown(args[i + 1])), usage);
  }
  return page(std::move(text));
}

ParseOutcome parse_subcommand(const CliCommand& cmd, const SubcommandDef& sub,
                              const std::vector<std::string>& args, std::size_t i, Matches global_matches,
                              const EnvLookup& env) {
  LevelReader reader(sub.args, subcommand_usage(cmd, sub));
  // Set by the first "--"; from then on even "-h" or another "--" is a positional word.
  bool only_positionals = false;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!only_positionals) {
      if (word == "--") {
        only_positionals = true;
        continue;
      }
      // Returns before finish runs, so help works while required arguments of the subcommand are
      // still missing.
      if (word == "-h" || word == "--help") {
        return page(subcommand_help(cmd, sub));
      }
      if (word.starts_with("--help=")) {
        return usage_exit(fmt::format("unexpected value '{}' for '--help' found; no more were expected",
                                      shown(word.substr(7))),
                          reader.usage());
      }
      if (word.starts_with("--")) {
        if (auto exit = reader.read_option(args, i)) {
          return *exit;
        }
        continue;
      }
      if (is_option_like(word)) {
        return usage_exit(fmt::format("unexpected argument '{}' found", shown(word)), reader.usage());
      }
    }
    if (auto exit = reader.read_positional(word)) {
      return *exit;
    }
  }
  if (auto exit = reader.finish(env)) {
    return *exit;
  }
  Result<Commands> command = commands_from_matches(sub, reader.matches());
  if (!command) {
    return usage_exit(command.error().message(), reader.usage());
  }
  Cli cli;
  cli.command = std::move(*command);
  // global_matches follows the order of cmd.globals, so g selects a definition and its value
  // alike. An empty slot leaves the field at the value Cli started with.
  for (std::size_t g = 0; g < cmd.globals.size(); ++g) {
    if (global_matches[g]) {
      cmd.globals[g].assign(cli, *global_matches[g]);
    }
  }
  return cli;
}

}  // namespace

ParseOutcome parse_cli(const std::vector<std::string>& args, const EnvLookup& env) {
  const CliCommand& cmd = cli_command();
  // No words at all gives the full help page, yet as an error, with status 2. Global options
  // without a subcommand reach the shorter message at the end instead.
  if (args.empty()) {
    return ParseExit{top_help(cmd), Stream::err, 2};
  }
  const std::string usage = top_usage(cmd);
  LevelReader globals(cmd.globals, usage);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-h" || word == "--help") {
      return page(top_help(cmd));
    }
    if (word == "-V" || word == "--version") {
      return page(version_text(cmd));
    }
    if (word.starts_with("--help=") || word.starts_with("--version=")) {
      auto eq = word.find('=');
      return usage_exit(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                    shown(word.substr(eq + 1)), word.substr(0, eq)),
                        usage);
    }
    // A bare "--" has no name to look up; it falls to the option-like check, which rejects it at
    // this level.
    if (word.starts_with("--") && word.size() > 2) {
      if (auto exit = globals.read_option(args, i)) {
        return *exit;
      }
      continue;
    }
    if (is_option_like(word)) {
      return usage_exit(fmt::format("unexpected argument '{}' found", shown(word)), usage);
    }
    if (word == "help") {
      // Returns before the global fallbacks are read, so a bad environment value cannot block the
      // help pages.
      return help_command(cmd, args, i + 1);
    }
    const SubcommandDef* sub = find_subcommand(cmd, word);
    if (sub == nullptr) {
      return usage_exit(fmt::format("unrecognized subcommand '{}'", shown(word)), usage);
    }
    // Global defaults are filled only once the command line is known to be complete.
    if (auto exit = globals.finish(env)) {
      return *exit;
    }
    return parse_subcommand(cmd, *sub, args, i + 1, std::move(globals.matches()), env);
  }
  std::string names;
  for (const SubcommandDef& sub : cmd.subcommands) {
    names += sub.name + ", ";
  }
  names += "help";
  return usage_exit(fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                                cmd.name, names),
                    usage);
}

ParseOutcome parse_cli(const std::vector<std::string>& args) {
  // The name is copied because env_var gets a C string, and a string_view need not end in a null
  // character.
  return parse_cli(args, [](std::string_view name) { return paths::env_var(std::string(name).c_str()); });
}

std::string_view subcommand_name(const Commands& command) {
  // The variant index doubles as the position in the table, so both must keep the same order; at()
  // throws on an index beyond the table.
  return cli_command().subcommands.at(command.index()).name;
}

}  // namespace vt::cli
