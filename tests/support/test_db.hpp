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

}  // namespace vt::test
