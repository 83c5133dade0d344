#pragma once

// The `backfill-tags` pass: adds the missing `item_cves` and `item_malware` rows of the items
// that are not junk, by a fixed list of 26 family names (not the pack's) and a suffix rule
// whose stem may hold "-". It only adds rows.

#include "engine/tagging/word_matcher.hpp"
#include "shared/clock.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::tagging {

inline constexpr std::array<std::string_view, 26> k_backfill_family_names = {
    "Emotet",   "QakBot",  "IcedID", "TrickBot", "AsyncRAT",      "Remcos",        "AgentTesla",
    "FormBook", "Vidar",   "Lumma",  "RedLine",  "SmokeLoader",   "Cobalt Strike", "Raspberry Robin",
    "BlackCat", "LockBit", "Cl0p",   "Raccoon",  "Gootloader",    "Ryuk",          "Conti",
    "Hive",     "Mirai",   "Quasar", "Xworm",    "Snakekeylogger"};

// One selected item.
struct BackfillRow {
  int64_t id = 0;
  std::string title;
  std::string summary;
  std::string content;
};

// Column 0 as an integer, columns 1 to 3 as texts; any other column type is an error.
Result<BackfillRow> read_backfill_row(const db::Statement& st);

// The cut-off text of a window of `days` days before `now`: "YYYY-MM-DD HH:MM:SS" in UTC.
// Fails when it falls outside the years 0000 to 9999.
Result<std::string> backfill_cutoff(Timestamp now, int64_t days);

// Scans every item that is not junk (with a window: whose publication time, else first-seen
// time, is at or after the cut-off) and inserts the CVE and family rows it names, all in one
// transaction. Returns the number of rows added; on a database error nothing stays.
Result<size_t> backfill_cves_and_malware(db::Database& db, std::optional<int64_t> days, Clock& clock);

}  // namespace vt::tagging
