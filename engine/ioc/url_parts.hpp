#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::ioc {

// Host and path of a URL with a special scheme (http, https, ws, wss, ftp), parsed by the
// WHATWG URL rules: host lower-cased through IDNA (UTS #46), IPv4 hosts in dotted form, path
// with dot segments resolved. Query, fragment, credentials and port play no part.
struct UrlParts {
  std::string host;
  std::string path;
};

// Nothing when the text does not parse (bad port, empty or forbidden host, bad IP address,
// IDNA error) or its scheme is not one of the special network schemes.
std::optional<UrlParts> parse_url_parts(std::string_view text);

}  // namespace vt::ioc
