/*
 * Tests the SQLite wrapper on real database files, each in its own temporary folder. Values are
 * bound, stepped and read back to check types and NULL handling. Other tests cover what happens at
 * the end of a scope, where a cached statement is reset and an open transaction rolled back, and
 * how errors come back as results. The rest deal with two connections on one file and with the
 * ways opening can fail.
 */
#include "shared/db.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vt::db {
namespace {

// The file name is fixed, so a second call with the same folder gives another connection to the
// same database. The lock test relies on this.
Database open_in(const test::TempDir& dir) {
  auto r = Database::open((dir.path() / "t.db").string());
  EXPECT_TRUE(r) << r.error().message();
  return std::move(r).value();
}

// What SQLite stored for one bound value: its type name and its text.
struct Stored {
  std::string type;
  std::optional<std::string> text;
};

// One bind serves both uses of ?1, so the type and the text describe the same stored value.
// Parameters count from 1, columns from 0.
template <typename T>
Stored round_trip(Database& db, const T& value) {
  auto st = db.prepare("SELECT typeof(?1), ?1");
  EXPECT_TRUE(st);
  st->bind(1, value);
  auto row = st->step();
  // The result is checked twice: first that the step did not fail, then that it produced a row.
  EXPECT_TRUE(row && *row);
  return {st->get_text(0), st->get_optional_text(1)};
}

TEST(DbTest, BoundValuesKeepTextNullAndNumbersApart) {
  test::TempDir dir;
  Database db = open_in(dir);
  std::string empty_string;
  struct Case {
    const char* name;
    Stored got;
    std::string type;
    std::optional<std::string> text;
  };
  // The first case is the delicate one: a default string_view has a null data pointer, which
  // SQLite would bind as NULL, yet it must arrive as empty text. Only a missing optional or
  // nullopt may become NULL. The int64 case, 2^40, doesn't fit in 32 bits, so a narrowed bind
  // would show.
  const std::vector<Case> cases = {
      {"empty view without storage", round_trip(db, std::string_view{}), "text", ""},
      {"empty string", round_trip(db, empty_string), "text", ""},
      {"text with NUL", round_trip(db, std::string_view("a\0b", 3)), "text", std::string("a\0b", 3)},
      {"missing optional text", round_trip(db, std::optional<std::string>{}), "null", std::nullopt},
      {"present optional text", round_trip(db, std::optional<std::string>("x")), "text", "x"},
      {"nullopt", round_trip(db, std::nullopt), "null", std::nullopt},
      {"int64", round_trip(db, int64_t{1} << 40), "integer", "1099511627776"},
      {"double", round_trip(db, 0.5), "real", "0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.type, c.type);
    EXPECT_EQ(c.got.text, c.text);
  }
}

TEST(DbTest, NullColumnsReadAsNothingOrEmpty) {
  test::TempDir dir;
  Database db = open_in(dir);
  auto st = db.prepare("SELECT NULL, NULL, 7");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_TRUE(st->is_null(0));
  // get_text gives the same empty string for NULL and for empty text; callers that must tell them
  // apart need is_null or the optional getters.
  EXPECT_EQ(st->get_text(0), "");
  EXPECT_EQ(st->get_optional_text(0), std::nullopt);
  EXPECT_EQ(st->get_optional_int64(1), std::nullopt);
  EXPECT_EQ(st->get_optional_int64(2), 7);
}

TEST(DbTest, CachedStatementIsResetWhenItsHandleGoesAway) {
  test::TempDir dir;
  Database db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('a'), ('b');"));
  const std::string sql = "SELECT v FROM t WHERE ?1 IS NULL OR v = ?1 ORDER BY v";
  {
    // The handle is dropped in the middle of its result, with "b" still bound, so the next user of
    // the same SQL depends on the cleanup.
    auto st = db.cached(sql);
    ASSERT_TRUE(st);
    st->bind(1, "b");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->get_text(0), "b");
  }
  // The same statement again: no bindings left over, and it runs from the start.
  auto st = db.cached(sql);
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  // With ?1 unbound it is NULL, the filter lets both rows through and "a" sorts first. A leftover
  // binding would give "b" again.
  EXPECT_EQ(st->get_text(0), "a");
}

TEST(DbTest, BindAndStepErrorsComeBackAsResults) {
  test::TempDir dir;
  Database db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t(v TEXT NOT NULL UNIQUE);"));
  auto st = db.prepare("INSERT INTO t VALUES(?1)");
  ASSERT_TRUE(st);
  // The statement has only ?1. The bind itself reports nothing here; its error comes out of the
  // next step.
  st->bind(2, "no such parameter");
  auto bad_bind = st->step();
  ASSERT_FALSE(bad_bind);
  EXPECT_EQ(bad_bind.error().kind(), ErrorKind::database);

  // The reset also clears the remembered bind error, otherwise the run below would fail.
  st->reset();
  st->bind(1, "x");
  ASSERT_TRUE(st->run());
  st->reset();
  st->bind(1, "x");
  auto dup = st->run();
  ASSERT_FALSE(dup);
  EXPECT_TRUE(is_constraint_error(dup.error()));
  // The table has a NOT NULL constraint too, so the message is checked to see which one was hit.
  EXPECT_NE(dup.error().message().find("UNIQUE"), std::string::npos);
}

TEST(DbTest, TransactionRollsBackUnlessCommitted) {
  test::TempDir dir;
  Database db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t(v INTEGER);"));
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)"));
    // No commit follows, so leaving the block has to undo the insert.
    EXPECT_TRUE(db.in_transaction());
  }
  EXPECT_FALSE(db.in_transaction());
  {
    auto tx = Transaction::begin(db, Transaction::Mode::deferred);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2)"));
    ASSERT_TRUE(tx->commit());
    // A transaction can be committed only once; a second commit is an error, not a silent success.
    EXPECT_FALSE(tx->commit());
  }
  auto st = db.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->get_text(0), "2");
}

// A writer that finds the write lock taken waits for it (up to the busy timeout) instead of
// failing at once.
TEST(DbTest, WriterWaitsForAnotherConnectionsLock) {
  test::TempDir dir;
  Database first = open_in(dir);
  Database second = open_in(dir);
  ASSERT_TRUE(first.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v INTEGER);"));
  auto tx = Transaction::begin(first);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(first.exec("INSERT INTO t VALUES(1)"));
  // Commits from another thread while the main thread waits in its insert. Meanwhile the main
  // thread uses only the second connection, and the thread is joined before tx goes out of scope.
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(tx->commit());
  });
  auto insert = second.exec("INSERT INTO t VALUES(2)");
  holder.join();
  // Checked after the join: leaving the test with the thread still joinable would end the whole
  // program.
  EXPECT_TRUE(insert) << insert.error().message();
  auto st = second.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->get_text(0), "1,2");
}

TEST(DbTest, OpenErrorIsTheDatabaseMessage) {
  test::TempDir dir;
  // SQLite creates a missing file but not a missing folder, so this open must fail.
  auto r = Database::open((dir.path() / "missing-folder" / "t.db").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unable to open database file");
  EXPECT_EQ(r.error().kind(), ErrorKind::database);
}

TEST(DbTest, ReadOnlyOpenNeitherCreatesNorWrites) {
  test::TempDir dir;
  const std::string path = (dir.path() / "t.db").string();
  auto missing = Database::open_read_only(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::database);
  EXPECT_FALSE(std::filesystem::exists(path));

  {
    // The block closes the writing connection before the read-only open, so the reader has to
    // manage a WAL database without a writer present.
    Database db = open_in(dir);
    ASSERT_TRUE(db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
  }
  auto reader = Database::open_read_only(path);
  ASSERT_TRUE(reader) << reader.error().message();
  auto st = reader->prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->get_int64(0), 1);
  auto write = reader->exec("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(write);
  // Extended SQLite codes keep the primary code in their low byte, so the mask makes the check
  // hold for every read-only variant.
  EXPECT_EQ(write.error().code() & 0xFF, 8);  // SQLITE_READONLY
}

TEST(DbTest, PathWithNulIsRefusedInsteadOfCut) {
  test::TempDir dir;
  // Cut at the NUL, the path would name the folder's existing "t.db".
  { Database db = open_in(dir); }
  // The NUL is added as a counted string, since a plain "\0" literal would append nothing.
  const std::string path = (dir.path() / "t.db").string() + std::string(1, '\0') + "x";
  EXPECT_FALSE(Database::open(path));
  EXPECT_FALSE(Database::open_read_only(path));
}

}  // namespace
}  // namespace vt::db
