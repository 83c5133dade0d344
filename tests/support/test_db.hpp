#pragma once

#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::test {

// A database file in a temp folder with the main schema applied (WAL needs a real file).
class TestDb {
 public:
  TestDb() : m_path((m_dir.path() / "ti.db").string()) {
    m_db = open();
    auto r = db::init_db(m_db);
    if (!r) {
      ADD_FAILURE() << "init_db: " << r.error().message();
    }
  }
  // Another connection on the same file (no schema batch).
  db::Database open() const {
    auto r = db::Database::open(m_path);
    if (!r) {
      ADD_FAILURE() << "open: " << r.error().message();
      return {};
    }
    return std::move(r).value();
  }
  db::Database& db() { return m_db; }

  // Stores a minimal item with this URL; its id, or -1 on failure.
  int64_t add_item(const std::string& url) {
    auto st = m_db.prepare(
        "INSERT INTO items(source, source_url, item_url, title, first_seen_at, confidence, content) "
        "VALUES ('src', 'https://src.example/feed', ?1, 't', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'), "
        "'Medium', 'c')");
    if (!st || !st->bind(1, url).run()) {
      ADD_FAILURE() << "add_item " << url;
      return -1;
    }
    return m_db.last_insert_rowid();
  }
  const std::string& path() const { return m_path; }
  const TempDir& dir() const { return m_dir; }

  // The single integer a query yields (-1 on any failure).
  int64_t scalar(const std::string& sql) {
    auto st = m_db.prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << ": " << st.error().message();
      return -1;
    }
    auto row = st->step();
    if (!row || !*row) {
      return -1;
    }
    return st->get_int64(0);
  }

 private:
  TempDir m_dir;
  std::string m_path;
  db::Database m_db;
};

// A test with a fresh database that holds one stored item, `m_item`.
class OneItemTest : public testing::Test {
 protected:
  void SetUp() override { m_item = m_db.add_item("https://src.example/a"); }
  TestDb m_db;
  int64_t m_item = 0;
};

}  // namespace vt::test
