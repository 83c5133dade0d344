#include "engine/taxii/key_check.hpp"

#include "shared/paths.hpp"

#include <sodium.h>

#include <array>

namespace vt::taxii {
namespace {

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

// Comparing digests of equal size keeps neither the key's bytes nor its length readable from
// the time a refusal takes.
Digest digest_of(std::string_view text) {
  // Picks the fastest implementation once; the hash is correct either way.
  [[maybe_unused]] static const int k_sodium = sodium_init();
  Digest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  return d;
}

bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> default_taxii_api_key(const std::optional<std::string>& api_key_option) {
  if (api_key_option) {
    return api_key_option;
  }
  return paths::env_var("VORNE_TAXII_API_KEY");
}

bool check_bearer_key(std::optional<std::string_view> authorization, const std::optional<std::string>& key) {
  if (!key) {
    return true;
  }
  if (!authorization || !is_header_text(*authorization)) {
    return false;
  }
  std::string_view value = *authorization;
  if (value.size() < 7 || (!value.starts_with("Bearer ") && !value.starts_with("bearer "))) {
    return false;
  }
  const Digest given = digest_of(value.substr(7));
  const Digest wanted = digest_of(*key);
  return sodium_memcmp(given.data(), wanted.data(), given.size()) == 0;
}

}  // namespace vt::taxii
