/*
 * Compares the whole term with a fixed list: "RAT" is lowered to "rat" and matches, while "rat
 * loader" equals no entry.
 */
#include "shared/flow_terms.hpp"

#include "shared/text.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace vt::flow_terms {
namespace {

// clang-format off
constexpr std::array<std::string_view, 27> k_generic_terms = {
    "c2", "rat", "email", "loader", "impact", "trojan", "payload", "dropper", "malware", "phishing",
    "password", "backdoor", "downloads", "passwords", "discovery", "attachment", "downloaded",
    "downloader", "credential", "exfiltrate", "ransomware", "credentials", "persistence",
    "exfiltrated", "exfiltration", "reconnaissance", "command and control"};
// clang-format on

}  // namespace

bool is_generic_flow_term(std::string_view term) {
  const std::string lower = text::to_lower(term);
  // Entries must be lower case to be found, and the array's size must equal their number: spare
  // slots would be empty and match an empty term.
  return std::find(k_generic_terms.begin(), k_generic_terms.end(), lower) != k_generic_terms.end();
}

}  // namespace vt::flow_terms
