#pragma once

// Temporary stand-in until the URL layer lands on main.

#include "shared/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::net {

class Url {
 public:
  static Result<Url> parse(std::string_view input);
  std::optional<std::string_view> host() const {
    return m_host.empty() ? std::nullopt : std::optional<std::string_view>(m_host);
  }
  const std::string& str() const { return m_href; }

 private:
  std::string m_host;
  std::string m_href;
};

}  // namespace vt::net
