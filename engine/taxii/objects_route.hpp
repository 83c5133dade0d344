#pragma once

// The objects route of the TAXII server: the indicators of one collection in a TAXII envelope,
// read from the database at every request.

#include "engine/taxii/documents.hpp"
#include "engine/taxii/objects_query.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::taxii {

// Key check first; then, for "vorne-public-iocs", one new STIX indicator per stored IOC that
// more than two VirusTotal engines flagged, and for "osint-taxii-iocs" the indicator objects
// the TAXII pull stored (none before the first pull); any other id gives the empty envelope.
// The database is opened read-only and never created; when it cannot be opened or read, the
// answer is 500 with a TAXII error body and a "[taxii] ..." line goes to standard error.
TaxiiAnswer taxii_get_objects(const TaxiiServerState& state, std::optional<std::string_view> authorization,
                              std::string_view id, const TaxiiObjectsQuery& query);

// {"objects":[],"more":false}
std::string empty_envelope();

// The STIX pattern of a stored IOC type and value; none for a type outside the eight.
std::optional<std::string> indicator_pattern(std::string_view type, std::string_view value);

// A stored time (RFC 3339, SQLite's "YYYY-MM-DD HH:MM:SS", that with " UTC", or a bare date)
// as a STIX timestamp; none when it reads as none of these.
std::optional<std::string> stix_time_of_stored(std::string_view stored);

// The envelope bodies of the two collections, at most `limit` objects each. The error is the
// "[taxii] ..." line that says what failed.
Result<std::string> public_indicators_envelope(db::Database& db, uint32_t limit);
Result<std::string> stored_indicators_envelope(db::Database& db, uint32_t limit);

}  // namespace vt::taxii
