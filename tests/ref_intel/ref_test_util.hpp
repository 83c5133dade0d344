/*
 * Gives the reference tests a temporary database with the schema in place and short ways to read
 * it as text. A query that cannot be prepared is reported as a test failure, and text() and
 * column() then return "<error>", so a comparison with the expected text fails as well. snapshot()
 * turns the reference tables into one string, which makes "nothing changed" a single comparison.
 */
#pragma once

#include "engine/ref_intel/ref_intel.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

// snapshot() covers the tables listed here, so a table added to the schema has to be added to this
// list to be compared.
inline const std::vector<std::string>& ref_tables() {
  static const std::vector<std::string> tables{
      "ref_actors",  "ref_actor_aliases",   "ref_techniques",  "ref_actor_techniques",
      "ref_malware", "ref_actor_technique_procedures", "ref_actor_malware", "ref_sectors",
      "ref_actor_sectors", "ref_metadata"};
  return tables;
}

// A temp database with the main and the reference schema.
class RefDb : public TestDb {
 public:
  RefDb() {
    auto r = ref_intel::ensure_ref_schema(db());
    if (!r) {
      // ADD_FAILURE, because the ASSERT macros return from the function and cannot be used in a
      // constructor.
      ADD_FAILURE() << "ensure_ref_schema: " << r.error().message();
    }
  }

  // Every row of every reference table as text, to compare before and after an import.
  std::string snapshot() {
    std::string out;
    for (const std::string& t : ref_tables()) {
      out += "## " + t + "\n";
      // A fixed row order is needed, since SQL promises none without ORDER BY.
      auto st = db().prepare("SELECT * FROM " + t + " ORDER BY rowid");
      if (!st) {
        ADD_FAILURE() << st.error().message();
        continue;
      }
      while (true) {
        auto row = st->step();
        if (!row || !*row) {
          break;
        }
        for (int c = 0; c < st->column_count(); ++c) {
          out += st->is_null(c) ? std::string("NULL") : st->get_text(c);
          out += '|';
        }
        out += '\n';
      }
    }
    return out;
  }

  std::string text(const std::string& sql) {
    auto st = db().prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << ": " << st.error().message();
      return "<error>";
    }
    auto row = st->step();
    if (!row || !*row) {
      return "<no row>";
    }
    return st->is_null(0) ? std::string("NULL") : st->get_text(0);
  }

  // All values of the first column, joined with ",".
  std::string column(const std::string& sql) {
    auto st = db().prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << ": " << st.error().message();
      return "<error>";
    }
    std::string out;
    while (true) {
      auto row = st->step();
      if (!row || !*row) {
        break;
      }
      if (!out.empty()) {
        out += ',';
      }
      out += st->is_null(0) ? std::string("NULL") : st->get_text(0);
    }
    return out;
  }

  std::string metadata(const std::string& key) {
    return text("SELECT value FROM ref_metadata WHERE key = '" + key + "'");
  }
};

// VT_SOURCE_DIR has to be defined by the build.
inline std::filesystem::path ref_fixture(const std::string& name) {
  return std::filesystem::path(VT_SOURCE_DIR) / "tests" / "ref_intel" / "fixtures" / name;
}

}  // namespace vt::test
