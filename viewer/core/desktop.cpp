/*
 * Turns an address or folder into a single argument for the desktop's opener and starts it.
 * Addresses first pass a scheme check that lets only web links through, then get a prefix and have
 * their blanks escaped. Success means the opener was started, not that anything was shown.
 */
#include "viewer/core/desktop.hpp"

#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

namespace vt::viewer {
namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The scheme the text begins with ("javascript" in "javascript:alert(1)"), or nothing. A host
// followed by a port ("example.com:8080/x") names no scheme.
std::optional<std::string> leading_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    return std::nullopt;
  }
  size_t i = 1;
  while (i < s.size() && is_scheme_char(s[i])) {
    ++i;
  }
  if (i >= s.size() || s[i] != ':') {
    return std::nullopt;
  }
  size_t j = i + 1;
  while (j < s.size() && is_digit(s[j])) {
    ++j;
  }
  // At least one digit must follow the colon, and the digits must run to the end or to a path,
  // query or fragment. "localhost:3000" is thus a host, while "data:1a" keeps its scheme "data".
  if (j > i + 1 && (j == s.size() || s[j] == '/' || s[j] == '?' || s[j] == '#')) {
    return std::nullopt;
  }
  return text::ascii_lower(s.substr(0, i));
}

}  // namespace

Result<std::string> normalise_web_address(std::string_view address) {
  std::string_view trimmed = text::trim_ws(address);
  std::string url;
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
    url = trimmed;
  } else {
    std::optional<std::string> scheme = leading_scheme(trimmed);
    if (scheme && *scheme != "http" && *scheme != "https") {
      return Error("only http and https links are opened");
    }
    if (trimmed.empty()) {
      return Error("empty URL");
    }
    url = "https://" + std::string(trimmed);
  }
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    // Only the blank is rewritten ("a b" becomes "a%20b"); existing escapes such as "%2F" pass
    // unchanged and are not escaped twice.
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

process::ChildSpec opener_command(const DesktopServices& desktop, const std::string& target) {
  return process::ChildSpec{desktop.opener, {target}, std::nullopt, {}};
}

Result<void> open_url_in_browser(const DesktopServices& desktop, std::string_view address) {
  std::string url = TRY(normalise_web_address(address));
  auto started = desktop.start(opener_command(desktop, url));
  if (!started) {
    // Names the opener, because the system text alone would not say which program failed to start.
    return Error(fmt::format("{} failed: {}", desktop.opener, started.error().message()));
  }
  return ok();
}

Result<void> open_folder(const DesktopServices& desktop, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) {
    return Error(ec.message());
  }
  return desktop.start(opener_command(desktop, paths::path_text(absolute)));
}

}  // namespace vt::viewer
