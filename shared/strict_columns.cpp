/*
 * Reads one column of a statement's current row without letting SQLite convert it. The stored type
 * is checked first and the value is read only on a match; a mismatch becomes a database error that
 * names the column. The optional readers turn NULL into an empty optional and hand other values to
 * the plain readers.
 */
#include "shared/strict_columns.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace vt::db {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

Error type_error(const Statement& st, int col, int type) {
  // SQLite returns null here when it runs out of memory, and fmt rejects a null C string, hence
  // the empty fallback below.
  const char* name = sqlite3_column_name(st.handle(), col);
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), col,
                           name != nullptr ? name : ""),
               ErrorKind::database);
}

int type_of(const Statement& st, int col) {
  return sqlite3_column_type(st.handle(), col);
}

}  // namespace

Result<std::string> text_column(const Statement& st, int col) {
  // Asked before the read, because SQLite leaves the reported type undefined once a value has been
  // converted.
  int type = type_of(st, col);
  if (type != SQLITE_TEXT) {
    return type_error(st, col, type);
  }
  return st.get_text(col);
}

Result<int64_t> int_column(const Statement& st, int col) {
  int type = type_of(st, col);
  if (type != SQLITE_INTEGER) {
    return type_error(st, col, type);
  }
  return st.get_int64(col);
}

Result<std::optional<std::string>> optional_text_column(const Statement& st, int col) {
  if (type_of(st, col) == SQLITE_NULL) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(TRY(text_column(st, col)));
}

Result<std::optional<int64_t>> optional_int_column(const Statement& st, int col) {
  if (type_of(st, col) == SQLITE_NULL) {
    return std::optional<int64_t>();
  }
  return std::optional<int64_t>(TRY(int_column(st, col)));
}

}  // namespace vt::db
