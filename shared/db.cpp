/*
 * Wraps SQLite so that failures come back as Error values and handles release what they own.
 * Opening a connection sets up extended result codes, busy waiting and foreign keys; SQL then runs
 * through exec, or through a Statement that is bound, stepped and read by column. Bind failures
 * wait in the Statement until step reports them. A cached Statement borrows from its Database's
 * map, so it must be gone before that Database closes. A Transaction works on the same connection
 * through a pointer and rolls back unless its commit succeeded.
 */
#include "shared/db.hpp"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace vt::db {

// The connection's message is used only when its current code equals rc; otherwise, or without a
// connection, the library's general text for rc is taken, so a message from another failure is not
// reported.
Error error_from_code(sqlite3* db, int rc) {
  std::string msg;
  if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
    msg = sqlite3_errmsg(db);
  } else {
    msg = sqlite3_errstr(rc);
  }
  return Error(std::move(msg), ErrorKind::database, rc);
}

Error last_error(sqlite3* db) {
  int rc = sqlite3_extended_errcode(db);
  return Error(sqlite3_errmsg(db), ErrorKind::database, rc);
}

bool is_constraint_error(const Error& e) {
  const Error& r = e.root();
  // Extended codes keep the primary code in the low byte: a unique-key failure is 2067, and 2067 &
  // 0xFF is 19, SQLITE_CONSTRAINT.
  return r.kind() == ErrorKind::database && (r.code() & 0xFF) == SQLITE_CONSTRAINT;
}

Error no_rows_error() {
  return Error("Query returned no rows", ErrorKind::no_rows);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db),
      m_stmt(other.m_stmt),
      m_cached(other.m_cached),
      m_bind_error(std::move(other.m_bind_error)) {
  other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    m_db = other.m_db;
    m_stmt = other.m_stmt;
    m_cached = other.m_cached;
    m_bind_error = std::move(other.m_bind_error);
    other.m_stmt = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

// A cached statement belongs to the Database's map, so it is only reset; finalising it here would
// leave a dangling pointer there. Clearing m_stmt makes a second call do nothing.
void Statement::release() {
  if (m_stmt == nullptr) {
    return;
  }
  if (m_cached) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  } else {
    sqlite3_finalize(m_stmt);
  }
  m_stmt = nullptr;
}

namespace {
// Binds chain and return no status, so the first failure is kept here until step() hands it out;
// later ones do not replace it.
void note_bind(std::optional<Error>& slot, sqlite3* db, int rc) {
  if (rc != SQLITE_OK && !slot) {
    slot = error_from_code(db, rc);
  }
}
}  // namespace

Statement& Statement::bind(int index, std::string_view text) {
  // SQLite binds a null pointer as NULL; an empty view without storage is still the empty text.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text need not live until
  // step().
  note_bind(m_bind_error, m_db,
            sqlite3_bind_text64(m_stmt, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  note_bind(m_bind_error, m_db, sqlite3_bind_int64(m_stmt, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  note_bind(m_bind_error, m_db, sqlite3_bind_double(m_stmt, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  note_bind(m_bind_error, m_db, sqlite3_bind_null(m_stmt, index));
  return *this;
}

Result<bool> Statement::step() {
  if (m_bind_error) {
    return *m_bind_error;
  }
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  Error e = error_from_code(m_db, rc);
  sqlite3_reset(m_stmt);
  return e;
}

Result<void> Statement::run() {
  while (true) {
    bool row = TRY(step());
    if (!row) {
      return ok();
    }
  }
}

// Bindings outlive sqlite3_reset, so a parameter not bound again would keep its old value. A kept
// bind error must go too, or later steps would go on returning it.
void Statement::reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  m_bind_error.reset();
}

int Statement::column_count() const {
  return sqlite3_column_count(m_stmt);
}
bool Statement::is_null(int col) const {
  return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}
int64_t Statement::get_int64(int col) const {
  return sqlite3_column_int64(m_stmt, col);
}
double Statement::get_double(int col) const {
  return sqlite3_column_double(m_stmt, col);
}

std::string Statement::get_text(int col) const {
  const unsigned char* p = sqlite3_column_text(m_stmt, col);
  if (p == nullptr) {
    return {};
  }
  // The byte count is asked for after the text, since fetching the text may convert the value;
  // using it also keeps NUL characters inside the text.
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
}

std::string_view Statement::get_text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(m_stmt, col);
  if (p == nullptr) {
    return {};
  }
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))};
}

std::optional<std::string> Statement::get_optional_text(int col) const {
  if (is_null(col)) {
    return std::nullopt;
  }
  return get_text(col);
}

std::optional<int64_t> Statement::get_optional_int64(int col) const {
  if (is_null(col)) {
    return std::nullopt;
  }
  return get_int64(col);
}

// ---- Database ----

struct Database::Cache {
  std::unordered_map<std::string, sqlite3_stmt*> stmts;
};

Database::Database() = default;

Database::Database(sqlite3* db) : m_db(db), m_cache(std::make_unique<Cache>()) {}

Database::Database(Database&& other) noexcept : m_db(other.m_db), m_cache(std::move(other.m_cache)) {
  other.m_db = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    m_db = other.m_db;
    m_cache = std::move(other.m_cache);
    other.m_db = nullptr;
  }
  return *this;
}

Database::~Database() {
  close();
}

// Cached statements are finalised here because their handles never do it. sqlite3_close_v2 accepts
// statements from prepare() that are still open and frees the connection once the last of them is
// finalised.
void Database::close() {
  if (m_db == nullptr) {
    return;
  }
  if (m_cache) {
    for (auto& [sql, stmt] : m_cache->stmts) {
      sqlite3_finalize(stmt);
    }
    m_cache->stmts.clear();
  }
  sqlite3_close_v2(m_db);
  m_db = nullptr;
}

namespace {

constexpr int64_t k_busy_timeout_us = 5'000'000;

// The busy timeout of 5000 ms in fine steps: 50 us, 100 us ... up to 1 ms, then 1 ms each.
// Write locks are held for well under a millisecond, so the library's own steps (1, 2, 5 ...
// 100 ms) leave connections asleep long after the lock was free.
int wait_while_busy(void*, int count) {
  const int64_t n = count;
  // The sleeps requested so far, worked out from count: at 19 it is 25 * 19 * 20 = 9500 us and the
  // next sleep is 1000 us, so at 20 the other branch carries on from 10,500. At 5010 it gives
  // 5,000,500 us, and returning 0 makes SQLite report the lock as busy.
  const int64_t waited_us = n < 20 ? 25 * n * (n + 1) : 10'500 + (n - 20) * 1000;
  if (waited_us >= k_busy_timeout_us) {
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(n < 20 ? 50 * (n + 1) : 1000));
  return 1;
}

}  // namespace

Result<Database> Database::open(const std::string& path) {
  return open_with_flags(path,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<Database> Database::open_read_only(const std::string& path) {
  return open_with_flags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

namespace {

// Once per process, before the library's first use: without the allocation statistics (which
// nothing reads), SQLite takes no process-wide mutex on every allocation, so that connections
// on many threads (the TAXII server's requests) do not wait on one another.
void configure_library_once() {
  static const bool k_done = [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // SQLITE_MISUSE once initialised: harmless
    return true;
  }();
  (void)k_done;
}

}  // namespace

Result<Database> Database::open_with_flags(const std::string& path, int flags) {
  configure_library_once();
  // SQLite would read the path only up to the NUL and open another file.
  if (path.find('\0') != std::string::npos) {
    return Error("database path contains a NUL character", ErrorKind::database, SQLITE_CANTOPEN);
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed, so
    // the message is copied out first. Closing a null handle does nothing.
    Error e =
        raw != nullptr ? Error(sqlite3_errmsg(raw), ErrorKind::database, rc) : error_from_code(nullptr, rc);
    sqlite3_close_v2(raw);
    return e;
  }
  // Without this, a step would return 19 for a unique-key failure while sqlite3_extended_errcode
  // gives 2067, and error_from_code would fall back to the general text.
  sqlite3_extended_result_codes(raw, 1);
  rc = sqlite3_busy_handler(raw, &wait_while_busy, nullptr);
  if (rc != SQLITE_OK) {
    Error e = last_error(raw);
    sqlite3_close_v2(raw);
    return e;
  }
  // The packaged library defaults to foreign keys off; some connections skip the schema batch.
  int enabled = 0;
  rc = sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled);
  if (rc != SQLITE_OK) {
    Error e = last_error(raw);
    sqlite3_close_v2(raw);
    return e;
  }
  return Database(raw);
}

Result<void> Database::exec(std::string_view sql) {
  // Statement by statement, so a batch may hold statements that yield rows.
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    // Compiles one statement and sets next to the text after it. When a later statement fails, the
    // earlier ones keep their effect unless the caller rolls back a surrounding transaction.
    int rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &stmt, &next);
    if (rc != SQLITE_OK) {
      return last_error(m_db);
    }
    tail = next;
    if (stmt == nullptr) {
      continue;  // white space or a comment
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      Error e = error_from_code(m_db, rc);
      sqlite3_finalize(stmt);
      return e;
    }
    sqlite3_finalize(stmt);
  }
  return ok();
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    return last_error(m_db);
  }
  if (stmt == nullptr) {
    return Error("empty statement", ErrorKind::database);
  }
  return Statement(m_db, stmt, false);
}

// Equal SQL text yields the same sqlite3_stmt, so a second call resets and unbinds a handle still
// in use from the first: finish with one before asking again. Only SQL that compiled enters the
// map. The Database must be open, as a default-constructed one has no map.
Result<Statement> Database::cached(const std::string& sql) {
  auto it = m_cache->stmts.find(sql);
  if (it != m_cache->stmts.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return Statement(m_db, it->second, true);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) {
    return last_error(m_db);
  }
  if (stmt == nullptr) {
    return Error("empty statement", ErrorKind::database);
  }
  m_cache->stmts.emplace(sql, stmt);
  return Statement(m_db, stmt, true);
}

int64_t Database::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(m_db);
}
int Database::changes() const {
  return sqlite3_changes(m_db);
}
// SQLite switches autocommit off at BEGIN and back on when the transaction ends.
bool Database::in_transaction() const {
  return sqlite3_get_autocommit(m_db) == 0;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Database& db, Mode mode) {
  // If BEGIN fails, no Transaction exists and nothing is rolled back. The object keeps the address
  // of db, which must neither move nor go away before it.
  TRY(db.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&db);
}

Transaction::~Transaction() {
  rollback();
}

Result<void> Transaction::commit() {
  if (m_db == nullptr) {
    return Error("transaction already finished", ErrorKind::database);
  }
  auto r = m_db->exec("COMMIT");
  if (!r) {
    // A failed COMMIT, for example on a busy database, can leave the transaction open, so it is
    // ended here and the commit's own error is returned.
    rollback();
    return r;
  }
  m_db = nullptr;
  return ok();
}

void Transaction::rollback() {
  if (m_db == nullptr) {
    return;
  }
  // SQLite rolls back by itself after some errors, such as a full disk; a ROLLBACK would then fail
  // for want of a transaction.
  if (m_db->in_transaction()) {
    (void)m_db->exec("ROLLBACK");
  }
  m_db = nullptr;
}

}  // namespace vt::db
