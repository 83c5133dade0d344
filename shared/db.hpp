#pragma once

#include "shared/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace vt::db {

class Database;

// A prepared statement. Parameters are bound by number (1-based). A statement taken from the
// connection's cache is reset and its bindings cleared when the handle goes away.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::nullopt_t);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  Statement& bind_null(int index) { return bind(index, std::nullopt); }

  // Steps once: true when a row is ready, false when the statement is done. The first bind
  // failure, if any, is returned here.
  Result<bool> step();
  // Steps to the end, discarding rows.
  Result<void> run();
  // Resets for another run with new bindings.
  void reset();

  int column_count() const;
  bool is_null(int col) const;
  int64_t get_int64(int col) const;
  double get_double(int col) const;
  // NULL reads as the empty text.
  std::string get_text(int col) const;
  std::optional<std::string> get_optional_text(int col) const;
  // The text of a column without a copy, valid until the next step or reset; empty for NULL.
  std::string_view get_text_view(int col) const;
  std::optional<int64_t> get_optional_int64(int col) const;

  sqlite3_stmt* handle() const { return m_stmt; }

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool cached) : m_db(db), m_stmt(stmt), m_cached(cached) {}
  void release();
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  bool m_cached = false;
  std::optional<Error> m_bind_error;
};

// One connection. Owned by one thread at a time; never shared between threads at once.
class Database {
 public:
  // Opens with read-write, create, URI names and no mutex; extended result codes, busy timeout
  // 5000 ms and foreign keys on. The error is the database's own message.
  static Result<Database> open(const std::string& path);
  // The same without write access and without creating a missing file (which is then an
  // error): for readers that must never leave a file behind or change one.
  static Result<Database> open_read_only(const std::string& path);

  Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs a batch of statements one after another; the first failure ends it.
  Result<void> exec(std::string_view sql);

  // Prepares a statement that is finalised with its handle.
  Result<Statement> prepare(std::string_view sql);

  // Prepares through the connection's cache: the statement is kept for the next call.
  Result<Statement> cached(const std::string& sql);

  int64_t last_insert_rowid() const;
  int changes() const;
  bool in_transaction() const;
  bool is_open() const { return m_db != nullptr; }
  sqlite3* handle() const { return m_db; }

 private:
  struct Cache;
  explicit Database(sqlite3* db);
  static Result<Database> open_with_flags(const std::string& path, int flags);
  void close();
  sqlite3* m_db = nullptr;
  std::unique_ptr<Cache> m_cache;
};

// The error for the current state of a connection: its message, kind database and the
// extended result code.
Error last_error(sqlite3* db);
Error error_from_code(sqlite3* db, int rc);

// True for a SQLite constraint failure (unique key, foreign key, NOT NULL, CHECK).
bool is_constraint_error(const Error& e);

// A transaction that rolls back in its destructor unless committed. Writers begin with
// IMMEDIATE so the write lock is taken (waiting with the busy timeout) before the first read;
// a deferred read-then-write fails at once in WAL mode when another connection committed.
class Transaction {
 public:
  enum class Mode { immediate, deferred };

  static Result<Transaction> begin(Database& db, Mode mode = Mode::immediate);

  Transaction(Transaction&& other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  void rollback();

 private:
  explicit Transaction(Database* db) : m_db(db) {}
  Database* m_db;
};

// The "no rows" error of a lookup that must find a row.
Error no_rows_error();

}  // namespace vt::db
