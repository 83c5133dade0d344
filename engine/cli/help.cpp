/*
 * Builds the text of help pages, usage lines, the version and usage errors from the command
 * definition, and returns it without printing. A page starts with the about text and the usage
 * line, then append_section adds a table for each group of rows made from the definitions. The
 * glue characters that arg_help puts in have to survive until wrap_text has chosen its line
 * breaks, so they are turned back into spaces only on the wrapped result.
 */
#include "engine/cli/help.hpp"

#include "shared/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::cli {
namespace {

// Stands for a space that wrapping must not break, so "[default: x]" stays on one line.
constexpr char k_glue = '\x1f';

std::string unglue(std::string text) {
  std::replace(text.begin(), text.end(), k_glue, ' ');
  return text;
}

// One character replaces one character, so the widths that wrap_text counts still hold after
// unglue.
std::string glued(std::string text) {
  std::replace(text.begin(), text.end(), ' ', k_glue);
  return text;
}

struct Row {
  std::string left;
  std::string help;
};

// Rows of one section, help texts in one column two spaces right of the widest name.
void append_section(std::string& page, std::string_view heading, const std::vector<Row>& rows) {
  if (rows.empty()) {
    return;
  }
  std::size_t widest = 0;
  for (const Row& r : rows) {
    widest = std::max(widest, text::char_count(r.left));
  }
  // Two spaces go before the name and two after the widest one: names of 4 and 12 characters give
  // column 16, and the shorter one is padded with 10 spaces.
  const std::size_t column = 2 + widest + 2;
  page += fmt::format("\n{}:\n", heading);
  for (const Row& r : rows) {
    std::string line = "  " + r.left;
    if (!r.help.empty()) {
      line.append(column - 2 - text::char_count(r.left), ' ');
      line += unglue(wrap_text(r.help, column, k_help_width));
    }
    page += line;
    page += '\n';
  }
}

// Defaults with white space are quoted so their ends can be seen.
std::string default_display(const std::string& value) {
  bool has_space = std::any_of(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (!has_space) {
    return value;
  }
  // Quotes and backslashes are escaped only in this quoted form, where a bare quote would look
  // like the end of the value.
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "\"";
}

std::string arg_help(const ArgDef& arg) {
  std::string help = arg.help_text;
  auto add = [&help](const std::string& part) {
    if (!help.empty()) {
      help += ' ';
    }
    help += part;
  };
  if (arg.env_name) {
    add(glued(fmt::format("[env: {}]", *arg.env_name)));
  }
  // A flag carries a default text too, but it takes no value, so showing one would suggest that it
  // does.
  if (arg.takes_value() && arg.default_text) {
    add(glued(fmt::format("[default: {}]", default_display(*arg.default_text))));
  }
  return help;
}

std::string option_left(const ArgDef& arg) {
  // Four spaces stand where "-h, " stands in the help row, so the long names line up.
  std::string left = "    --" + arg.long_name;
  if (arg.takes_value()) {
    left += fmt::format(" <{}>", arg.value_name);
  }
  return left;
}

std::vector<Row> option_rows(const std::vector<ArgDef>& args) {
  std::vector<Row> rows;
  for (const ArgDef& arg : args) {
    if (!arg.positional()) {
      rows.push_back({option_left(arg), arg_help(arg)});
    }
  }
  return rows;
}

std::vector<Row> positional_rows(const std::vector<ArgDef>& args) {
  std::vector<Row> rows;
  for (const ArgDef& arg : args) {
    if (arg.positional()) {
      rows.push_back({arg_display(arg), arg_help(arg)});
    }
  }
  return rows;
}

}  // namespace

std::string wrap_text(std::string_view text, std::size_t indent, std::size_t width) {
  // At least 20 columns are kept for text: indent 30 of width 100 leaves 70, while indent 85 gets
  // 20 instead of 15.
  const std::size_t room = width > indent + 20 ? width - indent : 20;
  std::string out;
  std::size_t line_len = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view word = text.substr(pos, end - pos);
    std::size_t len = text::char_count(word);
    // The joining space counts: with room 20 and 15 used, a word of 4 still fits and one of 5
    // moves down. A word at the start of a line is placed whatever its length.
    if (line_len > 0 && line_len + 1 + len > room) {
      out += '\n';
      out.append(indent, ' ');
      line_len = 0;
    } else if (line_len > 0) {
      out += ' ';
      ++line_len;
    }
    out += word;
    line_len += len;
    pos = end + 1;
  }
  return out;
}

std::string arg_display(const ArgDef& arg) {
  if (arg.positional()) {
    return arg.required == Required::yes ? fmt::format("<{}>", arg.value_name)
                                         : fmt::format("[{}]", arg.value_name);
  }
  if (!arg.takes_value()) {
    return "--" + arg.long_name;
  }
  return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
}

std::string top_usage(const CliCommand& cmd) {
  return cmd.name + " [OPTIONS] <COMMAND>";
}

std::string subcommand_usage(const CliCommand& cmd, const SubcommandDef& sub) {
  std::string usage = cmd.name + " " + sub.name;
  // Options that must be given are spelled out below, so [OPTIONS] stands only for those that may
  // be left out. bulk-import-iocs has two with defaults and a required path, which gives
  // "bulk-import-iocs [OPTIONS] <PATH>".
  bool has_options = std::any_of(sub.args.begin(), sub.args.end(), [](const ArgDef& a) {
    return !a.positional() && a.required != Required::yes;
  });
  if (has_options) {
    usage += " [OPTIONS]";
  }
  for (const ArgDef& arg : sub.args) {
    if (!arg.positional() && arg.required == Required::yes) {
      usage += " " + arg_display(arg);
    }
  }
  for (const ArgDef& arg : sub.args) {
    if (arg.positional()) {
      usage += " " + arg_display(arg);
    }
  }
  return usage;
}

std::string help_command_usage(const CliCommand& cmd) {
  return cmd.name + " help [COMMAND]";
}

std::string top_help(const CliCommand& cmd) {
  std::string page = fmt::format("{}\n\nUsage: {}\n", cmd.about, top_usage(cmd));
  std::vector<Row> commands;
  for (const SubcommandDef& sub : cmd.subcommands) {
    commands.push_back({sub.name, sub.about});
  }
  // The parser handles help, -h and -V itself and they are not in the definition, so their rows
  // are added by hand.
  commands.push_back({"help", std::string(k_help_about)});
  append_section(page, "Commands", commands);
  std::vector<Row> options = option_rows(cmd.globals);
  options.push_back({"-h, --help", "Print help"});
  options.push_back({"-V, --version", "Print version"});
  append_section(page, "Options", options);
  return page;
}

std::string subcommand_help(const CliCommand& cmd, const SubcommandDef& sub) {
  std::string page = fmt::format("{}\n\nUsage: {}\n", sub.about, subcommand_usage(cmd, sub));
  append_section(page, "Arguments", positional_rows(sub.args));
  // Global options are not listed, because after the subcommand name the parser knows only --help
  // and the arguments in sub.args.
  std::vector<Row> options = option_rows(sub.args);
  options.push_back({"-h, --help", "Print help"});
  append_section(page, "Options", options);
  return page;
}

std::string help_command_help(const CliCommand& cmd) {
  std::string page = fmt::format("{}\n\nUsage: {}\n", k_help_about, help_command_usage(cmd));
  append_section(page, "Arguments", {{"[COMMAND]", "Print help for the subcommand(s)"}});
  return page;
}

std::string version_text(const CliCommand& cmd) {
  return fmt::format("{} {}\n", cmd.name, cmd.version);
}

std::string usage_error(std::string_view message, std::string_view usage) {
  return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, usage);
}

}  // namespace vt::cli
