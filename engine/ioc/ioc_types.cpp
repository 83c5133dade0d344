/*
 * Maps indicator types to their stored text and back by scanning one table, so the two directions
 * cannot disagree. A new IocType value needs a row in it, or its text comes out empty and parsing
 * never yields it.
 */
#include "engine/ioc/ioc_types.hpp"

#include <array>
#include <utility>

namespace vt::ioc {

namespace {

constexpr std::array<std::pair<IocType, std::string_view>, 8> k_type_texts{{
    {IocType::domain, "domain"},
    {IocType::ip, "ip"},
    {IocType::url, "url"},
    {IocType::md5, "md5"},
    {IocType::sha1, "sha1"},
    {IocType::sha256, "sha256"},
    {IocType::email, "email"},
    {IocType::cve, "cve"},
}};

}  // namespace

std::string_view ioc_type_text(IocType type) {
  for (const auto& [t, text] : k_type_texts) {
    if (t == type) {
      return text;
    }
  }
  return "";
}

std::optional<IocType> parse_ioc_type(std::string_view text) {
  for (const auto& [t, name] : k_type_texts) {
    if (name == text) {
      return t;
    }
  }
  return std::nullopt;
}

}  // namespace vt::ioc
