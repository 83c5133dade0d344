#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::app {

// KEY=VALUE pairs of a .env text, in file order. Blank lines and "#" comments are skipped, an
// "export " prefix is allowed, values may be quoted ('...' literal, "..." with the escapes
// backslash-n, backslash-quote and double backslash) and an unquoted value ends at " #".
// Reading stops at the first malformed line; the pairs before it are kept.
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

// The first ".env" in `start` or one of its ancestors, if any.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Loads the first .env from the current directory upward into the process environment; a
// variable that is already set keeps its value. Never fails and prints nothing.
void load_dotenv();

}  // namespace vt::app
