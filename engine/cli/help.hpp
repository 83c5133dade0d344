#pragma once

#include "engine/cli/definition.hpp"

#include <string>
#include <string_view>

namespace vt::cli {

// About text of the parser's own `help` subcommand.
inline constexpr std::string_view k_help_about = "Print this message or the help of the given subcommand(s)";

// Help pages end with a newline; long help texts wrap at this width.
inline constexpr std::size_t k_help_width = 100;

std::string top_help(const CliCommand& cmd);
std::string subcommand_help(const CliCommand& cmd, const SubcommandDef& sub);
std::string help_command_help(const CliCommand& cmd);
// "vorne-ti v1.4.3" and a newline.
std::string version_text(const CliCommand& cmd);

// Usage lines without the "Usage: " prefix.
std::string top_usage(const CliCommand& cmd);
std::string subcommand_usage(const CliCommand& cmd, const SubcommandDef& sub);
std::string help_command_usage(const CliCommand& cmd);

// How an argument is named in messages: "--name <NAME>", "--include-junk", "<ID>", "[ITEM_ID]".
std::string arg_display(const ArgDef& arg);

// "error: " + message, the usage line and the hint to --help.
std::string usage_error(std::string_view message, std::string_view usage);

// Greedy word wrap of a text that starts at column `indent`: lines after the first are indented
// by `indent` spaces, and no line is wider than `width` unless a single word is.
std::string wrap_text(std::string_view text, std::size_t indent, std::size_t width);

}  // namespace vt::cli
