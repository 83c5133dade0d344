#pragma once

// The indicators a STIX pattern names: comparisons of IPv4 addresses, domain names, URLs and
// file hashes against a quoted constant, found by six fixed expressions.

#include <string>
#include <string_view>
#include <vector>

namespace vt::stix {

struct PatternIoc {
  std::string_view type;  // "ip", "domain", "url", "sha256", "sha1" or "md5" (static text)
  std::string value;

  bool operator==(const PatternIoc&) const = default;
};

// Every comparison of the six forms, form after form (ipv4-addr:value, domain-name:value,
// url:value, then the SHA-256, SHA-1 and MD5 file hashes), each form's matches from left to
// right. Values stand as written between the quotes: not trimmed, lower-cased, unescaped or
// checked; a hash constant of the wrong length gives nothing. Case-sensitive; never fails.
std::vector<PatternIoc> pattern_iocs(std::string_view pattern);

}  // namespace vt::stix
