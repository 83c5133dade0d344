#pragma once

// The IOC exports: a STIX 2.1 bundle of the newest indicators with more than two VirusTotal
// hits (export-stix) and a CSV table of every indicator with its enrichment (export-iocs-csv).

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::exports {

// The pattern and labels of an indicator by its IOC type; nothing for a type that is none of
// the eight. Every value goes through escape_stix_pattern_value; digests are lower-cased first.
struct IocPattern {
  std::string pattern;
  std::vector<std::string> labels;
};
std::optional<IocPattern> ioc_indicator_pattern(std::string_view type, std::string_view value);

// "VT score: {s} | VT hits: {h} | ANY.RUN tags: {t} | Hybrid tags: {t}", each part only when
// its input is present (tags also only when not empty); the empty text when none is.
std::string build_indicator_description(std::optional<int64_t> vt_score, std::optional<int64_t> vt_hits,
                                        const std::optional<std::string>& anyrun_tags,
                                        const std::optional<std::string>& hybrid_tags);

// STIX confidence from a VT hit count: above 19 gives 100, above 9 80, above 4 60, else 30.
int64_t indicator_confidence(int64_t vt_hits);

// Writes the bundle of at most 70 indicators (newest stored first) to `out`, creating missing
// folders, and prints "[+] Exported STIX 2.1 bundle: {out}". A database error writes nothing.
Result<void> export_iocs_stix(db::Database& db, const std::string& out);

// Writes every stored indicator, by type and then value, with its enrichment to `out` (the
// folder is not created) and prints "[+] Exported IOC CSV: {out}". On a database error the
// file keeps the records written before it.
Result<void> export_iocs_csv(db::Database& db, const std::string& out);

}  // namespace vt::exports
