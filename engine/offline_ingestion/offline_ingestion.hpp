#pragma once

// Offline imports: a STIX 2.x bundle file (ingest-stix) and a plain or "type,value" IOC file
// (bulk-import-iocs), each stored as one item with its indicators in one transaction. Importing
// the same file again adds nothing twice.

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::offline_ingestion {

struct StixImportStats {
  int64_t item_id = 0;
  uint64_t indicators_seen = 0;  // objects of type "indicator", whatever their pattern
  uint64_t iocs_inserted = 0;    // new iocs rows from indicator patterns
  uint64_t tags_linked = 0;      // new item_tags rows
};

// Stores the bundle at `path` as the item "stix://bundle/<sanitised bundle id>" (an existing
// item of that URL is reused unchanged), the indicators of its patterns and the CVE ids of its
// vulnerabilities as iocs, and its malware, intrusion sets, tools, campaigns, vulnerabilities
// and ATT&CK attack patterns as linked tags, all with the time text `now`. Errors: "read STIX
// file: {path}" over the system's, "parse STIX JSON" over the reader's, "Not a STIX bundle
// (type != bundle)", or the database's; nothing is stored after any of them.
Result<StixImportStats> import_stix_bundle(db::Database& db, const std::filesystem::path& path,
                                           const std::string& source, const std::string& source_url,
                                           const std::string& now);

struct IocImportStats {
  int64_t item_id = 0;
  uint64_t lines_seen = 0;  // indicator pairs that reached the write step
  uint64_t inserted = 0;    // new iocs rows
  uint64_t skipped = 0;     // blank type or value, or the row existed already
};

// Stores the file at `path` as the item "iocs://import/<sanitised file name>" and each usable
// line as one ioc of it: comma mode when the first non-blank line holds a ',' (an optional
// "type,value" header), else one value per line with its type from its shape. Errors: "read
// IOC file: {path}" over the system's, or the database's; nothing is stored after either.
Result<IocImportStats> import_ioc_file(db::Database& db, const std::filesystem::path& path,
                                       const std::string& source, const std::string& source_url,
                                       const std::string& now);

// Each character kept when it is an ASCII letter, digit, '-' or ':', else one '_'.
std::string sanitize_identifier(std::string_view text);

// Inserts the "cve" ioc of the item unless it exists; the database's error.
Result<void> insert_cve_ioc(db::Database& db, int64_t item_id, std::string_view value, std::string_view now);

// Splits a line at every ',' and trims the pieces; appends (piece 1, piece 2), further pieces
// dropped, or ("", the line) when there is no ','.
void split_comma_fields(std::vector<std::pair<std::string, std::string>>& rows, std::string_view line);

// The (type, value) pairs of comma-mode rows, in order: the value unquoted, the type as written
// or else from the value's shape ("other" when none fits); rows with an empty value dropped.
std::vector<std::pair<std::string, std::string>> classify_import_fields(
    const std::vector<std::pair<std::string, std::string>>& rows);

// The type a value's shape gives: "cve", "sha256", "sha1", "md5", "url", "ip", "domain" or
// "email", tested in that order; nothing when none fits.
std::optional<std::string_view> infer_ioc_type(std::string_view value);

// The value to store: trimmed, and lower-cased (ASCII) for md5, sha1, sha256, email and domain.
std::string normalize_ioc_type(std::string_view type, std::string_view value);

}  // namespace vt::offline_ingestion
