/*
 * Loads stored reference rows into memory or walks them in step with a pack, so that an import can
 * skip statements that would change nothing. Rows and pack values are encoded the same way through
 * RowText, then compared as strings by StoredRows; StoredSequence compares columns directly,
 * without copying. StoredIds maps names to row ids, and FamilyUpserts builds on it to write
 * malware families. The maps are snapshots, so writes made after loading have to be remembered in
 * them to be seen.
 */
#include "engine/ref_intel/stored_rows.hpp"

#include "engine/ref_intel/ref_schema.hpp"

#include <sqlite3.h>

#include <charconv>

namespace vt::ref_intel::detail {
namespace {

// The column order matters: StoredIds::load expects the name first and the id second.
constexpr char k_stored_families[] = "SELECT family_name, id FROM ref_malware";
// What upsert_ref_malware does to a stored family.
constexpr char k_refresh_family[] =
    "UPDATE ref_malware SET description = NULL, malware_type = ?2, source_pack = ?3, "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ?1";

// The view points into memory owned by SQLite and ends with the next step or reset, so callers
// compare or copy it at once. Taking the length from sqlite3_column_bytes keeps text with embedded
// NUL characters whole.
std::string_view column_text(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p == nullptr ? std::string_view()
                      : std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

// False for a value no pack row can equal.
bool append_column(RowText& out, sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
      out.text_or_null(std::nullopt);
      return true;
    case SQLITE_INTEGER:
      out.integer(sqlite3_column_int64(st, col));
      return true;
    case SQLITE_TEXT:
      out.text(column_text(st, col));
      return true;
    default:
      return false;
  }
}

}  // namespace

// The longest int64_t, -9223372036854775808, takes 20 characters, so 24 always suffice and the
// to_chars error code needs no check.
void RowText::number(char tag, int64_t value, char end) {
  char digits[24];
  char* digits_end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  m_text += tag;
  m_text.append(digits, digits_end);
  m_text += end;
}

// The byte length marks where a value ends: "a","bc" becomes T1:aT2:bc while "ab","c" becomes
// T2:abT1:c, though the joined letters are equal.
RowText& RowText::text(std::string_view value) {
  number('T', static_cast<int64_t>(value.size()), ':');
  m_text.append(value);
  return *this;
}

RowText& RowText::text_or_null(const std::optional<std::string_view>& value) {
  if (!value) {
    m_text += 'N';
    return *this;
  }
  return text(*value);
}

// The number 5 becomes I5; and the text "5" becomes T1:5, so the two never compare equal.
RowText& RowText::integer(int64_t value) {
  number('I', value, ';');
  return *this;
}

Result<StoredRows> StoredRows::load(db::Database& db, const std::string& sql, int key_columns) {
  StoredRows rows;
  auto q = TRY(db.prepare(sql));
  sqlite3_stmt* st = q.handle();
  const int columns = q.column_count();
  while (TRY(q.step())) {
    RowText key(128);
    RowText values(128);
    bool comparable = true;
    // The loop stops at the first real or blob value and the row is left out, so holds later
    // answers false for its key.
    for (int c = 0; c < columns && comparable; ++c) {
      comparable = append_column(c < key_columns ? key : values, st, c);
    }
    if (comparable) {
      // If the query returns a key twice, emplace keeps the first row.
      rows.m_rows.emplace(key.take(), values.take());
    }
  }
  return rows;
}

bool StoredRows::holds(const std::string& key, const std::string& values) const {
  auto it = m_rows.find(key);
  return it != m_rows.end() && it->second == values;
}

// Assignment replaces older values for the key, so later checks compare with the latest write.
void StoredRows::remember(std::string key, std::string values) {
  m_rows[std::move(key)] = std::move(values);
}

Result<StoredSequence> StoredSequence::open(db::Database& db, const std::string& sql) {
  return StoredSequence(TRY(db.prepare(sql)));
}

// The type is checked first because SQLite would convert the text "5" to 5 when asked for an
// integer.
bool StoredSequence::holds(int col, int64_t value) const {
  sqlite3_stmt* st = m_query.handle();
  return sqlite3_column_type(st, col) == SQLITE_INTEGER && sqlite3_column_int64(st, col) == value;
}

bool StoredSequence::holds(int col, std::string_view value) const {
  sqlite3_stmt* st = m_query.handle();
  return sqlite3_column_type(st, col) == SQLITE_TEXT && column_text(st, col) == value;
}

bool StoredSequence::holds_text_or_null(int col, const std::optional<std::string_view>& value) const {
  if (value) {
    return holds(col, *value);
  }
  return sqlite3_column_type(m_query.handle(), col) == SQLITE_NULL;
}

Result<StoredIds> StoredIds::load(db::Database& db, const std::string& sql) {
  StoredIds ids;
  auto q = TRY(db.prepare(sql));
  sqlite3_stmt* st = q.handle();
  while (TRY(q.step())) {
    // Rows with other column types are skipped, and find then reports their names as missing.
    if (sqlite3_column_type(st, 0) == SQLITE_TEXT && sqlite3_column_type(st, 1) == SQLITE_INTEGER) {
      ids.m_ids.emplace(std::string(column_text(st, 0)), sqlite3_column_int64(st, 1));
    }
  }
  return ids;
}

// The transparent hash and comparison let the view be looked up without building a std::string.
std::optional<int64_t> StoredIds::find(std::string_view name) const {
  auto it = m_ids.find(name);
  if (it == m_ids.end()) {
    return std::nullopt;
  }
  return it->second;
}

Result<FamilyUpserts> FamilyUpserts::load(db::Database& db) {
  FamilyUpserts families;
  families.m_stored = TRY(StoredIds::load(db, k_stored_families));
  return families;
}

Result<int64_t> FamilyUpserts::upsert(db::Database& db, std::string_view family_name,
                                      const std::optional<std::string>& malware_type,
                                      const std::optional<std::string>& source_pack) {
  // The shortcut needs equal type and source. Only the latest values are kept per family, so
  // naming one with values A, B and then A again writes three times.
  auto it = m_written.find(std::string(family_name));
  if (it != m_written.end() && it->second.malware_type == malware_type &&
      it->second.source_pack == source_pack) {
    return it->second.id;
  }
  std::optional<int64_t> id = m_stored.find(family_name);
  if (id) {
    auto st = TRY(db.cached(k_refresh_family));
    st.bind(1, *id).bind(2, malware_type).bind(3, source_pack);
    TRY(st.run());
  }
  // changes() is consulted only right after the refresh. A count other than 1 means the id read at
  // load no longer matches a row, so the full upsert runs and supplies the current id.
  if (!id || db.changes() != 1) {
    id = TRY(upsert_ref_malware(db, family_name, malware_type, source_pack));
  }
  m_written[std::string(family_name)] = Written{*id, malware_type, source_pack};
  return *id;
}

}  // namespace vt::ref_intel::detail
