#pragma once

// URLhaus: URLs, hosts and payloads, asked by form POSTs with an Auth-Key header.

#include "engine/enrich/enricher.hpp"
#include "engine/enrich/urlhaus_answer.hpp"
#include "engine/net/http.hpp"
#include "shared/secret_store.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vt::enrich {

inline constexpr std::string_view k_urlhaus_default_base = "https://urlhaus-api.abuse.ch";
// The service sets no limit of its own; a hung answer must not hold the pass for ever.
inline constexpr std::chrono::milliseconds k_urlhaus_timeout{30'000};

struct UrlhausConfig {
  std::string auth_key;                     // the "Auth-Key" header, possibly empty
  std::string base_url;                     // "/v1/" and the endpoint path go after it
  std::shared_ptr<net::HttpClient> client;  // shared by every lookup of the run
};

// URLHAUS_AUTH_KEY as it stands when it is not blank, else the key store's URLhaus key, else "".
std::string resolve_urlhaus_key(const std::filesystem::path& config_dir = secrets::default_config_dir());

// The key (as resolve_urlhaus_key), URLHAUS_BASE when set (even empty) else the public service,
// and a client of default settings. Prints the INFO line when the key is empty.
UrlhausConfig new_urlhaus_config(const std::filesystem::path& config_dir = secrets::default_config_dir(),
                                 std::chrono::milliseconds timeout = k_urlhaus_timeout);
// The same from a key already resolved.
UrlhausConfig urlhaus_config_with_key(std::string auth_key,
                                      std::chrono::milliseconds timeout = k_urlhaus_timeout);

// The request step of the three endpoints: POST base/v1/path with the form, decoded with the
// endpoint's reader. 401 -> status "401 Unauthorized (check URLHAUS_AUTH_KEY)", 403 -> skipped,
// other 4xx/5xx -> status with the client's status text; an empty or HTML body -> skipped.
template <typename Resp>
using UrlhausAnswer = std::variant<Resp, EnrichError>;
template <typename Resp>
UrlhausAnswer<Resp> post_urlhaus_form(std::string_view path,
                                      const std::vector<std::pair<std::string, std::string>>& form,
                                      const UrlhausConfig& config);

class UrlhausProvider final : public Enricher {
 public:
  explicit UrlhausProvider(UrlhausConfig config) : m_config(std::move(config)) {}

  EnrichLookup lookup(const std::string& ioc, const std::string& ioc_type) override;
  std::string_view name() const override { return "urlhaus"; }

  // The lookup itself, on the calling thread.
  EnrichOutcome lookup_now(const std::string& ioc, const std::string& ioc_type) const;

 private:
  UrlhausConfig m_config;
};

}  // namespace vt::enrich
