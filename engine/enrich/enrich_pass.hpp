#pragma once

// The `enrich-iocs` pass: pending indicators looked up at VirusTotal and URLhaus, one at a time,
// merged and recorded in ioc_enrichment.

#include "engine/enrich/enricher.hpp"
#include "engine/enrich/urlhaus_provider.hpp"
#include "engine/enrich/vt_provider.hpp"
#include "shared/clock.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"
#include "shared/secret_store.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::enrich {

inline constexpr std::chrono::seconds k_enrich_pause{16};

struct EnrichPassOptions {
  Clock& clock;
  std::filesystem::path config_dir = secrets::default_config_dir();
  std::chrono::milliseconds vt_timeout = k_vt_timeout;
  std::chrono::milliseconds urlhaus_timeout = k_urlhaus_timeout;
};

// The pass: gate, providers, selection, then per indicator the lookups, the merge, the store
// and the pause. Only a database error ends it early.
Result<void> enrich_pending_iocs(db::Database& db, const EnrichPassOptions& options);

// What the pass stores of a merged record, and whether it stores it at all.
struct EnrichmentRow {
  std::optional<int32_t> vt_score;
  std::optional<int32_t> vt_hits;
  std::optional<std::string> first_seen;
  std::optional<int64_t> urlhaus_hit;
  std::optional<std::string> urlhaus_tags;

  bool worth_storing() const { return vt_score || vt_hits || first_seen; }
};

// Merges the outcomes of one indicator, in provider order (0 is VirusTotal), and applies
// keep_earlier_date. Errors other than `skipped` are printed as "Enrich failed for ...".
EnrichResult merge_outcomes(const std::string& ioc, const std::string& ioc_type,
                            const std::vector<EnrichOutcome>& outcomes);
EnrichmentRow enrichment_row(const EnrichResult& merged);

// The loop over the pending indicators with the providers given (in list order).
Result<void> enrich_with(db::Database& db, const std::vector<std::shared_ptr<Enricher>>& providers,
                         Clock& clock);

}  // namespace vt::enrich
