#include "engine/stix/pattern_iocs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::stix {
namespace {

std::string hex(size_t n, char c = 'a') {
  return std::string(n, c);
}

TEST(PatternIocs, TheSixFormsInTheirOrder) {
  const std::string h64 = hex(64, 'A');
  const std::string h40 = hex(40, 'b');
  const std::string h32 = hex(32, 'C');
  struct Case {
    std::string pattern;
    std::vector<PatternIoc> found;
  };
  const std::vector<Case> cases = {
      {"[ipv4-addr:value = '1.2.3.4'] OR [ipv4-addr:value='10.0.0.0/8']",
       {{"ip", "1.2.3.4"}, {"ip", "10.0.0.0/8"}}},
      // Form order, not text order: the domain comes after the ip of a later comparison.
      {"[domain-name:value = 'evil.example'] AND [ipv4-addr:value = '5.6.7.8']",
       {{"ip", "5.6.7.8"}, {"domain", "evil.example"}}},
      {"[url:value = 'http://x.example/a b'] ", {{"url", "http://x.example/a b"}}},
      // Values as written: blanks, case and defanging kept.
      {"[domain-name:value\t=\n' Bad[.]Example ']", {{"domain", " Bad[.]Example "}}},
      {"[file:hashes.'SHA-256' = '" + h64 + "']", {{"sha256", h64}}},
      {"[file:hashes = '" + h64 + "']", {{"sha256", h64}}},
      {"[file:hashes.SHA256 = '" + h64 + "'] [file:hashes.\"SHA-256\" = '" + h64 + "']",
       {{"sha256", h64}, {"sha256", h64}}},
      {"[file:hashes.'SHA-256' = '" + hex(63) + "']", {}},
      {"[file:hashes.'SHA-256' = '" + hex(65) + "']", {}},
      {"[file:hashes.'SHA-1' = '" + h40 + "'] OR [file:hashes.MD5 = '" + h32 + "']",
       {{"sha1", h40}, {"md5", h32}}},
      // An unqualified hash of 40 digits is a SHA-1; 32 an MD5.
      {"[file:hashes = '" + h40 + "'] [file:hashes.md5='" + h32 + "']", {{"sha1", h40}, {"md5", h32}}},
      // Case-sensitive, and no other observables.
      {"[IPV4-ADDR:value = '1.2.3.4'] [ipv6-addr:value = '::1'] [email-addr:value = 'a@b.example']", {}},
      {"[ipv4-addr:value = ''] [ipv4-addr:value = '1.2.3.4", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_iocs(c.pattern), c.found) << c.pattern;
  }
}

}  // namespace
}  // namespace vt::stix
