/*
 * Pulls indicator values out of STIX pattern text by running six regular expressions over it,
 * without parsing the pattern grammar. The expressions are built once, on first use, and later
 * calls share them.
 */
#include "engine/stix/pattern_iocs.hpp"

#include "shared/regex.hpp"

#include <array>

namespace vt::stix {
namespace {

struct PatternForm {
  std::string_view type;
  const Regex& regex;
};

const std::array<PatternForm, 6>& pattern_forms() {
  static const Regex ip = Regex::fixed(R"(ipv4-addr:value\s*=\s*'([^']+)')");
  static const Regex domain = Regex::fixed(R"(domain-name:value\s*=\s*'([^']+)')");
  static const Regex url = Regex::fixed(R"(url:value\s*=\s*'([^']+)')");
  // The algorithm part after file:hashes is optional, so a bare file:hashes = '...' is typed by
  // its digit count alone: 64 here, 40 and 32 below. The closing quote right after the digits
  // keeps a longer constant from matching by its first part.
  static const Regex sha256 = Regex::fixed(
      R"(file:hashes(?:\.'SHA-256'|\.SHA-256|\.SHA256|\.sha256|\."SHA-256")?\s*=\s*'([a-fA-F0-9]{64})')");
  static const Regex sha1 =
      Regex::fixed(R"(file:hashes(?:\.'SHA-1'|\.SHA-1|\.SHA1|\.sha1|\."SHA-1")?\s*=\s*'([a-fA-F0-9]{40})')");
  static const Regex md5 =
      Regex::fixed(R"(file:hashes(?:\.'MD5'|\.MD5|\.md5|\."MD5")?\s*=\s*'([a-fA-F0-9]{32})')");
  static const std::array<PatternForm, 6> forms{{
      {"ip", ip},
      {"domain", domain},
      {"url", url},
      {"sha256", sha256},
      {"sha1", sha1},
      {"md5", md5},
  }};
  return forms;
}

}  // namespace

std::vector<PatternIoc> pattern_iocs(std::string_view pattern) {
  std::vector<PatternIoc> found;
  for (const PatternForm& form : pattern_forms()) {
    form.regex.for_each(pattern, [&](const Match& m) {
      found.push_back({form.type, std::string(m.str(pattern, 1))});
      return true;
    });
  }
  return found;
}

}  // namespace vt::stix
