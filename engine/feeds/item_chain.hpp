#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::feeds {

// Which road runs the analyses of a stored item; it decides how the item is looked up, what
// a failure does and which line reports the stored rules.
enum class ChainForm {
  ingest_all,   // feed task of `ingest`: failures printed, never returned
  ingest,       // windowed feed task of `ingest-yesterday-only`: same, own failure line
  single_feed,  // `ingest-single-feed`: the row must exist; failures end the command
  single_url,   // `ingest-single`: as single_feed
  pdf,          // `ingest-pdf-url`: as single_feed, the count is left to the caller
};

struct ChainOutcome {
  int64_t item_id = 0;
  size_t rules_added = 0;
};

// The CVE and malware-family relink of one item on a connection of its own, waited for. Each
// feed task is a thread of its own, so the job runs on it; an exception out of the job counts
// as an error.
Result<void> relink_item_async(std::string db_path, int64_t item_id);

// The analyses that follow every stored item, in their fixed order: relink (feed forms only,
// on a connection of its own), actor tags, observables and behaviours (not on the PDF road),
// the attack flow and rule detection, all but the relink on the caller's connection. Feed forms
// give nothing when the item is not stored and never fail (problems are printed). Arm forms
// fail with the lookup error (also "Query returned no rows") or the rule detection's error.
Result<std::optional<ChainOutcome>> run_item_chain(db::Database& db, ChainForm form,
                                                   const std::string& item_url, std::string_view article_text,
                                                   std::string_view db_path);

}  // namespace vt::feeds
