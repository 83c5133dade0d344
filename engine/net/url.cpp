#include "engine/net/url.hpp"

#include "shared/text.hpp"

namespace vt::net {

Result<Url> Url::parse(std::string_view input) {
  size_t colon = input.find("://");
  if (colon == std::string_view::npos || colon == 0) {
    return make_error("relative URL without a base");
  }
  Url u;
  u.m_href = std::string(input);
  std::string_view rest = input.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (size_t port = authority.rfind(':'); port != std::string_view::npos) {
    authority = authority.substr(0, port);
  }
  u.m_host = text::ascii_lower(authority);
  return u;
}

}  // namespace vt::net
