#pragma once

// The per-item CVE and malware-family relink (tagging.hpp has the calls of the item chain).

#include "engine/tagging/word_matcher.hpp"
#include "shared/db.hpp"
#include "shared/regex.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace vt::tagging {

// What a scan text names: CVE ids (ASCII letters upper-cased) and family names (a list
// name as the list writes it, a suffix word as the text writes it).
struct Mentions {
  std::set<std::string> cves;
  std::set<std::string> families;
};

// The scan text of an item: title, LF, summary, LF, content.
std::string scan_text(std::string_view title, std::string_view summary, std::string_view content);

// The relink's rules over one scan text, with the given family names.
Mentions find_relink_mentions(std::string_view text, const WordMatcherSet& families);

// The family names of the malware pack (else the 37 built-in names), built on first use and
// kept for the life of the process.
const WordMatcherSet& family_matchers();
WordMatcherSet build_family_matchers();

// The relink with a given family set (tagging.hpp's form uses `family_matchers()`).
Result<size_t> relink_item_cves_malware(db::Database& db, int64_t item_id, const WordMatcherSet& families);

// "\bCVE-\d{4}-\d{4,7}\b", compiled once; the backfill uses the same pattern.
const Regex& cve_regex();

}  // namespace vt::tagging
