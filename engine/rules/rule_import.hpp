#pragma once

// The rule-file import (ingest-other) and the indicator scan of stored rule text
// (extract-iocs-from-rules).

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <string>

namespace vt::rules {

// The pseudo item that holds every imported rule file.
inline constexpr const char* k_rule_import_item_url = "local://rules";

// Stores the text of every regular file under `folder` as an artifact of `kind` (one of the
// seven kinds, else an error before anything is stored) under the pseudo item, named after
// the file, and prints "[+] Ingested {n} {kind} rules from {folder}". A file that is too large,
// unreadable, not UTF-8 or blank is skipped with a "[!]" line on standard error; a missing
// folder imports nothing. Returns the number of rows added; a database error ends the import,
// the files stored before it staying stored.
Result<size_t> import_rule_files(db::Database& db, const std::string& folder, const std::string& kind);

// Scans every artifact of the seven kinds with extract_rule_text_iocs and stores each hit as an
// indicator of the artifact's item (first seen now, as the database's datetime('now') text);
// prints "[+] Extracted {n} IOCs from rules" and returns the number of rows added. A database
// error ends the scan; the rows stored before it stay.
Result<size_t> extract_iocs_from_rule_artifacts(db::Database& db);

}  // namespace vt::rules
