/*
 * Writes the rows of an offline import and derives the names used in them. An item is stored
 * first, and its id then ties the iocs to it. Both inserts ignore rows that are already there, so
 * repeating an import leaves existing rows as they are. Nothing here opens a transaction; that is
 * left to the caller.
 */
#include "engine/offline_ingestion/import_rows.hpp"

#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "engine/store/items.hpp"
#include "shared/text.hpp"

namespace vt::offline_ingestion {
namespace {

// ?5 is bound once and fills all three time columns.
const std::string k_insert_item_sql =
    "INSERT OR IGNORE INTO items(\n"
    "  source, source_url, item_url, title, author,\n"
    "  ingested_at, published_at, first_seen_at,\n"
    "  is_junk, country, confidence, content, summary\n"
    ") VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?5, ?5, 0, NULL, NULL, ?6, NULL)";

const std::string k_insert_ioc_sql =
    "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at, ingested_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?4)";

bool is_identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

}  // namespace

// Replaces each character outside ASCII letters, digits, "-" and ":" by one underscore, so "a
// b.txt" becomes "a_b_txt". Decoding by character and not by byte gives a multi-byte letter a
// single underscore.
std::string sanitize_identifier(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = text::decode_at(text, pos);
    out += is_identifier_char(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

Result<int64_t> store_import_item(db::Database& db, const ImportItem& item, std::string_view now) {
  auto insert = TRY(db.cached(k_insert_item_sql));
  insert.bind(1, item.source).bind(2, item.source_url).bind(3, item.item_url).bind(4, item.title);
  insert.bind(5, now).bind(6, item.content);
  TRY(insert.run());
  // Looked up by URL because an ignored insert creates no row whose id could be used.
  return store::item_id_for_url(db, item.item_url);
}

Result<bool> insert_import_ioc(db::Database& db, int64_t item_id, std::string_view type,
                               std::string_view value, std::string_view now) {
  auto insert = TRY(db.cached(k_insert_ioc_sql));
  insert.bind(1, item_id).bind(2, type).bind(3, value).bind(4, now);
  TRY(insert.run());
  return db.changes() > 0;
}

// For callers that need to know about failure but not whether the row was new.
Result<void> insert_cve_ioc(db::Database& db, int64_t item_id, std::string_view value, std::string_view now) {
  TRY(insert_import_ioc(db, item_id, "cve", value, now));
  return ok();
}

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
  // "a/b/" and "a/b/." name b, as "a/b" does; ".." and a root name nothing.
  std::optional<std::filesystem::path> last;
  // relative_path leaves out the root, so "/" yields no parts and therefore no name. A trailing
  // slash yields an empty last part, which the loop passes over.
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") {
      continue;
    }
    last = part;
  }
  if (!last || *last == "..") {
    return std::nullopt;
  }
  std::string name = last->native();
  if (!text::is_valid_utf8(name)) {
    return std::nullopt;
  }
  return name;
}

}  // namespace vt::offline_ingestion
