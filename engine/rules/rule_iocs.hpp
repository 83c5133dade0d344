#pragma once

// Indicators quoted in detection-rule text: domains, IPv4-like addresses, URLs, MD5, SHA-1 and
// SHA-256 digests, e-mail addresses and CVE ids.

#include "engine/ioc/ioc_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// One indicator found in rule text.
struct IocHit {
  ioc::IocType type;
  std::string value;

  bool operator==(const IocHit&) const = default;
};

// The indicators of a text, sorted by type (domain, ip, url, md5, sha1, sha256, email, cve)
// and then by lower-cased value, a hit dropped when it equals the one kept before it but for
// ASCII letter case. Domains longer than 253 bytes are left out; e-mail addresses come
// ASCII-lower-cased and CVE ids upper-cased; everything else as written. Pure; never fails.
std::vector<IocHit> extract_rule_text_iocs(std::string_view text);

}  // namespace vt::rules
