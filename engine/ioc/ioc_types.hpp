#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::ioc {

// The kind of an indicator, stored as lower-case text in iocs.type and ioc_enrichment.ioc_type.
enum class IocType { domain, ip, url, md5, sha1, sha256, email, cve };

// The stored text of a type ("domain", "ip", ...).
std::string_view ioc_type_text(IocType type);

// The type whose stored text is exactly `text`; nothing for any other text.
std::optional<IocType> parse_ioc_type(std::string_view text);

// One row of the iocs table.
struct IocRow {
  int64_t id = 0;
  int64_t item_id = 0;
  std::string type;
  std::string value;
  std::optional<std::string> first_seen_at;
  std::optional<std::string> ingested_at;
};

}  // namespace vt::ioc
