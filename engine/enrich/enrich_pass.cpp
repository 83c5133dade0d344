/*
 * Finds stored indicators that have no enrichment row yet, asks the providers about them and saves
 * the merged answer. enrich_pending_iocs checks for keys and builds the provider list, then
 * enrich_with takes the indicators one by one through look_up, merge_outcomes and enrichment_row
 * to the upsert. The order of the provider list matters throughout: outcomes carry no name, and
 * position 0 is read as VirusTotal.
 */
#include "engine/enrich/enrich_pass.hpp"

#include "engine/enrich/urlhaus_provider.hpp"
#include "engine/enrich/vt_provider.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace vt::enrich {
namespace {

// The left join with the null test keeps pairs that have no row in ioc_enrichment, and DISTINCT
// folds an indicator seen in several items into one. A pair for which nothing gets stored stays
// pending and can be selected again by the next pass.
constexpr const char* k_select_pending =
    "SELECT DISTINCT i.value, i.type\n"
    "FROM iocs i\n"
    "JOIN items it ON it.id = i.item_id\n"
    "LEFT JOIN ioc_enrichment e\n"
    "ON e.ioc = i.value AND e.ioc_type = i.type\n"
    "WHERE it.is_junk = 0\n"
    "AND e.ioc IS NULL\n"
    "AND i.type IN ('sha256', 'sha1', 'md5', 'url', 'ip')\n"
    "ORDER BY i.id DESC\n"
    "LIMIT 70";

// COALESCE keeps the stored value wherever the new one is null, so an empty answer cannot erase an
// earlier one: a stored score of 5 stays 5 when the new score is null. The numbered parameters
// must match the bind calls in enrich_with.
constexpr const char* k_upsert =
    "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_score, vt_hits, first_seen, urlhaus_hit, urlhaus_tags, "
    "enriched_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(ioc, ioc_type) DO UPDATE SET\n"
    "vt_score    = COALESCE(excluded.vt_score,    ioc_enrichment.vt_score),\n"
    "vt_hits     = COALESCE(excluded.vt_hits,     ioc_enrichment.vt_hits),\n"
    "first_seen  = COALESCE(excluded.first_seen,  ioc_enrichment.first_seen),\n"
    "urlhaus_hit  = COALESCE(excluded.urlhaus_hit,  ioc_enrichment.urlhaus_hit),\n"
    "urlhaus_tags = COALESCE(excluded.urlhaus_tags, ioc_enrichment.urlhaus_tags),\n"
    "enriched_at = CURRENT_TIMESTAMP";

struct Pending {
  std::string value;
  std::string type;
};

bool env_key_set(const char* name) {
  auto v = paths::env_var(name);
  return v && !text::is_blank(*v);
}

// Fills only an empty target, so when two providers answer the same field the one earlier in the
// list wins.
template <typename T>
void take_first(std::optional<T>& into, const std::optional<T>& from) {
  if (!into && from) {
    into = from;
  }
}

// Waits for every lookup; one that cannot be waited for becomes an `other` outcome.
std::vector<EnrichOutcome> finish_all(std::vector<EnrichLookup>& lookups) {
  std::vector<EnrichOutcome> outcomes;
  outcomes.reserve(lookups.size());
  for (auto& lookup : lookups) {
    try {
      outcomes.push_back(lookup.get());
    } catch (const std::exception& e) {
      // The failure still takes its place in the list; leaving it out would shift later outcomes
      // to the wrong provider position.
      outcomes.push_back(EnrichError::other(e.what()));
    }
  }
  return outcomes;
}

// Starts the lookups at all providers before waiting for any, so they can overlap. A provider that
// throws on starting gets a finished lookup in its slot, which keeps positions aligned with the
// provider list.
std::vector<EnrichOutcome> look_up(const std::vector<std::shared_ptr<Enricher>>& providers,
                                   const Pending& p) {
  std::vector<EnrichLookup> lookups;
  lookups.reserve(providers.size());
  for (const auto& provider : providers) {
    try {
      lookups.push_back(provider->lookup(p.value, p.type));
    } catch (const std::exception& e) {  // no thread for it
      lookups.push_back(finished_lookup(EnrichError::other(e.what())));
    }
  }
  return finish_all(lookups);
}

Result<std::vector<Pending>> select_pending(db::Database& db) {
  db::Statement st = TRY(db.prepare(k_select_pending));
  std::vector<Pending> pending;
  while (TRY(st.step())) {
    pending.push_back({st.get_text(0), st.get_text(1)});
  }
  return pending;
}

}  // namespace

EnrichResult merge_outcomes(const std::string& ioc, const std::string& ioc_type,
                            const std::vector<EnrichOutcome>& outcomes) {
  EnrichResult merged;
  for (size_t n = 0; n < outcomes.size(); ++n) {
    if (const auto* e = std::get_if<EnrichError>(&outcomes[n])) {
      if (e->kind != EnrichError::Kind::skipped) {
        err("Enrich failed for ({} {}), src#{}: {}", ioc_type, ioc, n, fmt_enrich_error(*e));
      }
      continue;
    }
    const EnrichResult& r = std::get<EnrichResult>(outcomes[n]);
    // The score and hits are taken from position 0 alone. A plain first_seen from a later provider
    // is treated as a URLhaus date, and the first such date found is kept.
    if (n == 0) {
      merged.vt_score = r.vt_score;
      merged.vt_hits = r.vt_hits;
      take_first(merged.first_seen, r.first_seen);
    } else if (!merged.urlhaus_first_seen) {
      merged.urlhaus_first_seen = r.urlhaus_first_seen ? r.urlhaus_first_seen : r.first_seen;
    }
    take_first(merged.urlhaus_url_count, r.urlhaus_url_count);
    take_first(merged.urlhaus_status, r.urlhaus_status);
    take_first(merged.urlhaus_signature, r.urlhaus_signature);
    take_first(merged.urlhaus_tags, r.urlhaus_tags);
    take_first(merged.urlhaus_reference, r.urlhaus_reference);
    take_first(merged.urlhaus_download, r.urlhaus_download);
  }
  // Has to follow the loop, since it compares the dates of both services. With 2024-03-01 from
  // VirusTotal and 2023-12-31 from URLhaus, first_seen becomes 2023-12-31.
  keep_earlier_date(merged);
  return merged;
}

EnrichmentRow enrichment_row(const EnrichResult& merged) {
  EnrichmentRow row{merged.vt_score, merged.vt_hits, merged.first_seen, std::nullopt, std::nullopt};
  // The hit is 1 or null, never 0, so through the upsert a later miss leaves a stored hit in
  // place. Tags alone do not count as a hit.
  if (merged.urlhaus_first_seen || merged.urlhaus_status || merged.urlhaus_url_count ||
      merged.urlhaus_reference) {
    row.urlhaus_hit = 1;
  }
  // An empty tag list becomes an empty text, while absent tags stay null.
  if (merged.urlhaus_tags) {
    row.urlhaus_tags = fmt::format("{}", fmt::join(*merged.urlhaus_tags, ","));
  }
  return row;
}

Result<void> enrich_with(db::Database& db, const std::vector<std::shared_ptr<Enricher>>& providers,
                         Clock& clock) {
  // Read whole before the first lookup: the pass writes the table it selects from.
  const std::vector<Pending> pending = TRY(select_pending(db));
  if (pending.empty()) {
    return ok();
  }
  db::Statement upsert = TRY(db.prepare(k_upsert));
  for (const Pending& p : pending) {
    const EnrichmentRow row = enrichment_row(merge_outcomes(p.value, p.type, look_up(providers, p)));
    // A record with URLhaus data alone passes this test if it has a date, because
    // keep_earlier_date has copied that date into first_seen.
    if (row.worth_storing()) {
      // One prepared statement serves all rows, so it is reset before the next values are bound.
      upsert.reset();
      TRY(upsert.bind(1, p.value)
              .bind(2, p.type)
              .bind(3, row.vt_score ? std::optional<int64_t>(*row.vt_score) : std::nullopt)
              .bind(4, row.vt_hits ? std::optional<int64_t>(*row.vt_hits) : std::nullopt)
              .bind(5, row.first_seen)
              .bind(6, row.urlhaus_hit)
              .bind(7, row.urlhaus_tags)
              .run());
    }
    // Runs after each indicator, stored or not. A full selection of 70 spends 70 x 16 = 1120
    // seconds in pauses alone.
    clock.sleep_for(k_enrich_pause);
  }
  return ok();
}

Result<void> enrich_pending_iocs(db::Database& db, const EnrichPassOptions& options) {
  // Keys are resolved once, where the providers would find them (environment or key store), so
  // a key kept only in the store opens the gate too.
  std::string vt_key = resolve_vt_key(options.config_dir);
  std::string urlhaus_key = resolve_urlhaus_key(options.config_dir);
  // One usable key is enough to go on, and both providers are then built. Having none is not an
  // error: the pass reports it and returns success.
  if (text::is_blank(vt_key) && text::is_blank(urlhaus_key) && !env_key_set("URLHAUS_API_KEY")) {
    out_line("No VT or URLHaus API keys configured; skipping IOC enrichment.");
    return ok();
  }
  std::vector<std::shared_ptr<Enricher>> providers;
  // VtProvider must be pushed first to get position 0. The list lives until enrich_with returns,
  // by which time finish_all has waited for the lookups, so the providers outlive them.
  providers.push_back(
      std::make_shared<VtProvider>(VtSettings{std::move(vt_key), vt_base_from_env(), options.vt_timeout}));
  providers.push_back(std::make_shared<UrlhausProvider>(
      urlhaus_config_with_key(std::move(urlhaus_key), options.urlhaus_timeout)));
  return enrich_with(db, providers, options.clock);
}

}  // namespace vt::enrich
