#pragma once

// What the reference tables already hold, read once at the start of an import and inside its
// transaction (internal to ref_intel). The packs are imported at every start and are mostly
// unchanged: a row whose statement would change nothing (an upsert of the values it holds, an
// INSERT OR IGNORE of a key that is there) is not run again, and names are not looked up one
// statement at a time. The rows that result are the same.

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt::ref_intel::detail {

// Column values as one comparable text: each value typed and length-prefixed, so two encodings
// are equal exactly when the values are (NULL is not the empty text, 5 is not "5").
class RowText {
 public:
  RowText() = default;
  explicit RowText(size_t reserve) { m_text.reserve(reserve); }
  RowText& text(std::string_view value);
  RowText& text_or_null(const std::optional<std::string_view>& value);
  RowText& integer(int64_t value);
  const std::string& str() const { return m_text; }
  std::string take() { return std::move(m_text); }

 private:
  void number(char tag, int64_t value, char end);

  std::string m_text;
};

// The rows of one query, by key: the first `key_columns` selected columns are the key, the rest
// its values. A value SQLite holds as a real number or a blob (never written by the importers)
// matches no pack row, so its statement still runs.
class StoredRows {
 public:
  static Result<StoredRows> load(db::Database& db, const std::string& sql, int key_columns);

  // True when the key is stored with exactly these values.
  bool holds(const std::string& key, const std::string& values) const;
  // After a statement has written (or kept) the row.
  void remember(std::string key, std::string values);

  // Runs `write` (the row's statement) unless the row is stored with these values.
  template <typename Write>
  Result<void> write_unless_held(std::string key, std::string values, Write&& write) {
    if (holds(key, values)) {
      return ok();
    }
    TRY(write());
    remember(std::move(key), std::move(values));
    return ok();
  }

 private:
  std::unordered_map<std::string, std::string> m_rows;
};

// The stored rows of one query, one at a time, compared column by column with a pack's rows.
// When a pack's rows are the first stored rows of their table in rowid order (what the last
// start left), each stored row is the one the pack row's statement would meet (keys are
// unique), so there is nothing to write; that check costs one scan and no copies.
class StoredSequence {
 public:
  static Result<StoredSequence> open(db::Database& db, const std::string& sql);

  // Steps to the next stored row; false after the last.
  Result<bool> next() { return m_query.step(); }
  bool holds(int col, int64_t value) const;
  bool holds(int col, std::string_view value) const;
  bool holds_text_or_null(int col, const std::optional<std::string_view>& value) const;

 private:
  explicit StoredSequence(db::Statement query) : m_query(std::move(query)) {}
  db::Statement m_query;
};

// Row ids by a unique text column (`sql` selects the name, then the id). A name that is missing
// here is looked up by the importer's own statement.
class StoredIds {
 public:
  static Result<StoredIds> load(db::Database& db, const std::string& sql);

  std::optional<int64_t> find(std::string_view name) const;
  void remember(std::string name, int64_t id) { m_ids[std::move(name)] = id; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>> m_ids;
};

// The malware families one import writes, with upsert_ref_malware's effect. A stored family is
// refreshed through its id, which was read at the import's start (one statement instead of the
// upsert and a lookup); a family named again with the same type and source is the row this
// import already wrote (its updated_at renewed within the same transaction), so it is written
// once per import and values.
class FamilyUpserts {
 public:
  static Result<FamilyUpserts> load(db::Database& db);

  Result<int64_t> upsert(db::Database& db, std::string_view family_name,
                         const std::optional<std::string>& malware_type,
                         const std::optional<std::string>& source_pack);

 private:
  struct Written {
    int64_t id = 0;
    std::optional<std::string> malware_type;
    std::optional<std::string> source_pack;
  };
  StoredIds m_stored;
  std::unordered_map<std::string, Written> m_written;
};

}  // namespace vt::ref_intel::detail
