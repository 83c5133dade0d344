/*
 * Holds the small helpers shared by providers and the enrichment pass: error wording, ready-made
 * lookups and the choice of the earlier date.
 */
#include "engine/enrich/enricher.hpp"

#include <fmt/format.h>

namespace vt::enrich {

std::string fmt_enrich_error(const EnrichError& e) {
  switch (e.kind) {
    case EnrichError::Kind::skipped:
      return "skipped";
    case EnrichError::Kind::http:
      return fmt::format("http error: {}", e.text);
    case EnrichError::Kind::status:
      return fmt::format("bad http status: {}", e.text);
    case EnrichError::Kind::json:
      return fmt::format("json decode error: {}", e.text);
    case EnrichError::Kind::other:
      // Leaves the switch for the shared return below, which also catches a kind outside the
      // enumeration.
      break;
  }
  return fmt::format("other error: {}", e.text);
}

// The future keeps the shared state alive after the local promise is gone, so get() returns at
// once.
EnrichLookup finished_lookup(EnrichOutcome outcome) {
  std::promise<EnrichOutcome> done;
  done.set_value(std::move(outcome));
  return done.get_future();
}

void keep_earlier_date(EnrichResult& record) {
  if (!record.urlhaus_first_seen) {
    return;
  }
  // std::string compares as unsigned bytes, a prefix before the longer text.
  if (!record.first_seen || *record.first_seen > *record.urlhaus_first_seen) {
    record.first_seen = record.urlhaus_first_seen;
  }
}

}  // namespace vt::enrich
