#pragma once

// VirusTotal API v3: IP addresses, domains and file hashes, scored from the engine statistics.

#include "engine/enrich/enricher.hpp"
#include "shared/secret_store.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::enrich {

inline constexpr std::string_view k_vt_default_base = "https://www.virustotal.com";
inline constexpr std::string_view k_vt_user_agent = "VorNE-TI/0.1";
inline constexpr std::chrono::milliseconds k_vt_timeout{12'000};

// VT_API_KEY as it stands when it is not blank, else the key store's VirusTotal key, else "".
std::string resolve_vt_key(const std::filesystem::path& config_dir = secrets::default_config_dir());

// The service address the API path "/api/v3/" goes under: VORNE_VT_BASE when set and not empty
// (trailing "/" dropped), else the public service.
std::string vt_base_from_env();

struct VtSettings {
  std::string api_key;
  std::string base = std::string(k_vt_default_base);
  std::chrono::milliseconds timeout = k_vt_timeout;
};

// The lookup address of an indicator: base, "/api/v3/", the collection of its type and the
// value as one percent-encoded path segment. None when the type is not asked about or the
// value does not have its type's shape (dotted quad, host name, hex digest of the right length).
std::optional<std::string> vt_lookup_address(std::string_view base, std::string_view ioc_type,
                                             std::string_view ioc);

// Reads a 200 answer's body: the score from data.attributes.last_analysis_stats and the first
// and last seen dates by type. A body that is not JSON gives a `json` error.
EnrichOutcome read_vt_answer(std::string_view ioc_type, std::string_view body);

// Whole seconds since 1970 as "YYYY-MM-DDTHH:MM:SS+00:00"; none outside years 0000 to 9999.
std::optional<std::string> vt_date_text(int64_t seconds);

class VtProvider final : public Enricher {
 public:
  explicit VtProvider(VtSettings settings) : m_settings(std::move(settings)) {}

  EnrichLookup lookup(const std::string& ioc, const std::string& ioc_type) override;
  std::string_view name() const override { return "unknown"; }

  // The lookup itself, on the calling thread.
  EnrichOutcome lookup_now(const std::string& ioc, const std::string& ioc_type) const;

 private:
  VtSettings m_settings;
};

}  // namespace vt::enrich
