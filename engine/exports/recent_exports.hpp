#pragma once

// The exports of the recent window: items and their ip/md5/sha1/sha256 indicators whose time
// (publication, else first storing) lies within the last N days, newest first, junk items left
// out unless asked for, at most `limit` rows (negative: all). CSV files go through CsvWriter;
// each is created only after its statement was prepared, its folder never. A value of another
// kind than text (a number, a blob), or NULL in a required column, is an error ("Invalid column
// type ..."); the file then keeps the records written before it.

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vt::exports {

// `export`: published_at, source, title, author, country, confidence, item_url and summary of
// the items of the last 14 days; prints "[+] Exported to {out}".
Result<void> export_items_csv(db::Database& db, const std::string& out, int64_t limit, bool include_junk);

// `export-iocs`: type, value, source, title, published_at, country and confidence of the
// indicators of the last 14 days; prints "[+] Exported IOCs to {out}".
Result<void> export_recent_iocs_csv(db::Database& db, const std::string& out, int64_t limit,
                                    bool include_junk);

// The articles file of `auto-export`: published_at, first_seen_at, source, title, author,
// country, confidence and item_url of the items of the last `days` days. Prints nothing.
Result<void> write_articles_csv(db::Database& db, const std::string& out, int64_t limit, bool include_junk,
                                int64_t days);

// The indicators file of `auto-export`: the columns of export_recent_iocs_csv over the last
// `days` days. Prints nothing.
Result<void> write_iocs_csv(db::Database& db, const std::string& out, int64_t limit, bool include_junk,
                            int64_t days);

// The webhook body {"iocs": [{"published_at", "source", "title", "type", "value"}, ...]} of the
// same selection as write_iocs_csv, every member a string ("" for NULL), built in memory.
Result<nlohmann::json> build_webhook_iocs_json(db::Database& db, bool include_junk, int64_t days,
                                               int64_t limit);

}  // namespace vt::exports
