/*
 * Fills the process environment from the nearest .env file. load_dotenv looks for the file from
 * the current directory upward, reads it, has parse_dotenv turn the text into pairs and sets them
 * one by one. A failure at any step before that ends the load quietly, leaving the environment as
 * it was.
 */
#include "engine/app/dotenv.hpp"

#include "shared/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace vt::app {
namespace {

namespace fs = std::filesystem;

// With '\r' counted as space, trimming also removes the rest of a CRLF line end.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// A leading digit is refused, a later one is fine: "A1" passes, "1A" does not.
bool is_key(std::string_view key) {
  if (key.empty() || (key.front() >= '0' && key.front() <= '9')) {
    return false;
  }
  for (char c : key) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// The value part of one line; nothing when it is malformed.
std::optional<std::string> parse_value(std::string_view raw) {
  raw = trim(raw);
  if (raw.empty()) {
    return std::string();
  }
  const char quote = raw.front();
  if (quote == '\'' || quote == '"') {
    std::string value;
    std::size_t i = 1;
    for (; i < raw.size() && raw[i] != quote; ++i) {
      char c = raw[i];
      if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
        // Backslash-n becomes a line break and any other escaped character stands for itself, so
        // an escaped quote does not end the value.
        char next = raw[++i];
        value += next == 'n' ? '\n' : next;
      } else {
        value += c;
      }
    }
    if (i == raw.size()) {
      return std::nullopt;  // no closing quote
    }
    // Behind the closing quote only blanks or a comment may follow.
    std::string_view rest = trim(raw.substr(i + 1));
    if (!rest.empty() && rest.front() != '#') {
      return std::nullopt;
    }
    return value;
  }
  // The blank before '#' is required: "a#b # c" gives "a#b".
  if (auto hash = raw.find(" #"); hash != std::string_view::npos) {
    raw = trim(raw.substr(0, hash));
  }
  return std::string(raw);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  // `pos` ends at size + 1, so a last line without a line break is still read.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.starts_with("export ")) {
      line = trim(line.substr(7));
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      break;
    }
    std::string_view key = trim(line.substr(0, eq));
    std::optional<std::string> value = parse_value(line.substr(eq + 1));
    if (!is_key(key) || !value) {
      break;
    }
    pairs.emplace_back(std::string(key), std::move(*value));
  }
  return pairs;
}

std::optional<fs::path> find_dotenv(const fs::path& start) {
  fs::path dir = start;
  while (true) {
    fs::path candidate = dir / ".env";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      return candidate;
    }
    // The root is its own parent; without the second test the climb would never end there.
    if (!dir.has_parent_path() || dir.parent_path() == dir) {
      return std::nullopt;
    }
    dir = dir.parent_path();
  }
}

void load_dotenv() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) {
    return;
  }
  std::optional<fs::path> file = find_dotenv(cwd);
  if (!file) {
    return;
  }
  Result<std::string> text = paths::read_file(*file);
  if (!text) {
    return;
  }
  for (const auto& [key, value] : parse_dotenv(*text)) {
    // overwrite = 0: a variable that is set, even to the empty text, keeps its value.
    setenv(key.c_str(), value.c_str(), 0);
  }
}

}  // namespace vt::app
