/*
 * Checks one pass of apply_retention against a clock fixed at k_now. Items are stored at set ages,
 * the pass runs once, and the tests read back the junk mark, the linked rows and what outlives a
 * deleted item. Age is taken from the publication time, or from first_seen_at when no publication
 * time is stored. A second test makes the delete fail and expects the whole pass to be undone.
 */
#include "engine/exports/retention.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::exports {
namespace {

using std::chrono::days;
using std::chrono::seconds;

// 2024-06-01T12:00:00Z.
const Timestamp k_now{seconds(1717243200)};

std::string at(Timestamp t) {
  return format_time_text(t);
}

class RetentionTest : public testing::Test {
 protected:
  // An item with the given times (NULL for none) and junk mark; its id.
  int64_t item(const std::string& url, std::optional<std::string> published,
               std::optional<std::string> first_seen, int junk = 0) {
    auto st = m_db.db().prepare(
        "INSERT INTO items(source, source_url, item_url, published_at, first_seen_at, is_junk) "
        "VALUES ('s', 'f', ?1, ?2, ?3, ?4)");
    // An empty optional is stored as NULL. EXPECT is used because ASSERT cannot leave a function
    // that returns a value; the row id below belongs to this insert only if it succeeded.
    EXPECT_TRUE(st && st->bind(1, url).bind(2, published).bind(3, first_seen).bind(4, junk).run()) << url;
    return m_db.db().last_insert_rowid();
  }
  // Every row that names the item, over the tables that cascade.
  int64_t linked_rows(int64_t id) {
    int64_t n = 0;
    // Table names cannot be bound as SQL parameters, so they are joined into the text.
    // link_everything puts one row in each of these nine tables, so an untouched item counts 9.
    for (const char* table : {"iocs", "item_tags", "artifacts", "item_techniques", "item_cves",
                              "item_malware", "item_attack_flows", "item_observables", "item_behaviors"}) {
      n += m_db.scalar(std::string("SELECT COUNT(*) FROM ") + table +
                       " WHERE item_id = " + std::to_string(id));
    }
    return n;
  }
  // The tag is shared by the items through OR IGNORE, while each item gets its own enrichment row,
  // since the address ends in its id. Neither of these two tables names the item, so both should
  // outlive it.
  void link_everything(int64_t id) {
    const std::string i = std::to_string(id);
    ASSERT_TRUE(m_db.db().exec(
        "INSERT INTO iocs(item_id, type, value) VALUES (" + i + ", 'ip', '1.2.3." + i +
        "');"
        "INSERT OR IGNORE INTO tags(name, kind) VALUES ('APT', 'actor');"
        "INSERT INTO item_tags(item_id, tag_id) SELECT " +
        i +
        ", id FROM tags WHERE name = 'APT';"
        "INSERT INTO artifacts(item_id, kind, content) VALUES (" +
        i +
        ", 'yara', 'rule');"
        "INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES (" +
        i +
        ", 'T1', 'n');"
        "INSERT INTO item_cves(item_id, cve) VALUES (" +
        i +
        ", 'CVE-1');"
        "INSERT INTO item_malware(item_id, family) VALUES (" +
        i +
        ", 'm');"
        "INSERT INTO item_attack_flows(item_id, flow_json, generated_at) VALUES (" +
        i +
        ", '[]', 'x');"
        "INSERT INTO item_observables(item_id, kind, value) VALUES (" +
        i +
        ", 'process', 'a.exe');"
        "INSERT INTO item_behaviors(item_id, behavior_type, logsource_category, sigma_fields, confidence) "
        "VALUES (" +
        i +
        ", 'b', 'c', '{}', 0.5);"
        "INSERT OR IGNORE INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('1.2.3." +
        i + "', 'ip', 3);"));
  }
  // An empty result means the row is gone, which is different from a junk mark of 0.
  std::optional<int64_t> junk_of(int64_t id) {
    auto st = m_db.db().prepare("SELECT is_junk FROM items WHERE id = ?1");
    st->bind(1, id);
    return *st->step() ? std::optional<int64_t>(st->get_int64(0)) : std::nullopt;
  }
  test::TestDb m_db;
  test::TestClock m_clock{k_now};
};

TEST_F(RetentionTest, MarksAfterSevenDaysDeletesAfterThirty) {
  struct Case {
    const char* what;
    std::optional<std::string> published;
    std::optional<std::string> first_seen;
    int junk_before;
    std::optional<int64_t> junk_after;  // none: deleted
  };
  // Both limits are strict: exactly 7 days stays unmarked, and exactly 30 days is marked but kept.
  // The offset case is 11:59:59 in UTC, one second past 7 days, although its local hour 13 would
  // look newer than 12:00 if texts were compared. An unreadable publication time does not fall
  // back to first_seen_at, so that item stays unmarked although it was stored 40 days ago.
  const std::vector<Case> cases = {
      {"a day old", at(k_now - days(1)), at(k_now), 0, 0},
      {"exactly 7 days", at(k_now - days(7)), std::nullopt, 0, 0},
      {"7 days and a second", at(k_now - days(7) - seconds(1)), std::nullopt, 0, 1},
      {"first seen 8 days ago", std::nullopt, at(k_now - days(8)), 0, 1},
      {"exactly 30 days", at(k_now - days(30)), std::nullopt, 0, 1},
      {"30 days and a second", at(k_now - days(30) - seconds(1)), std::nullopt, 0, std::nullopt},
      {"published 40 days ago, stored now", at(k_now - days(40)), at(k_now - seconds(60)), 0, std::nullopt},
      {"junk, 31 days", at(k_now - days(31)), std::nullopt, 1, std::nullopt},
      {"stored 40 days ago but published recently", at(k_now - days(1)), at(k_now - days(40)), 0, 0},
      {"another offset", "2024-05-25T13:59:59+02:00", std::nullopt, 0, 1},
      {"unreadable time", "last Tuesday", at(k_now - days(40)), 0, 0},
      {"no time", std::nullopt, std::nullopt, 0, 0},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    ids.push_back(item(c.what, c.published, c.first_seen, c.junk_before));
    link_everything(ids.back());
  }
  // One call must be enough: the item of 30 days and a second starts unmarked and is still
  // deleted.
  ASSERT_TRUE(apply_retention(m_db.db(), m_clock));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(junk_of(ids[i]), cases[i].junk_after);
    // The condition asks whether a value is present, not whether it is non-zero: an expected mark
    // of 0 still means the item is kept with its 9 rows.
    EXPECT_EQ(linked_rows(ids[i]), cases[i].junk_after ? 9 : 0);
  }
  // Nothing is left pointing at a deleted item; tags and enrichment stay.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags"), 1);
  // Twelve rows, one per case, including the three whose items were deleted.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM ioc_enrichment"), static_cast<int64_t>(cases.size()));
}

TEST_F(RetentionTest, AFailureKeepsNothing) {
  const int64_t old = item("old", at(k_now - days(10)), std::nullopt);
  const int64_t expired = item("expired", at(k_now - days(60)), std::nullopt);
  // The trigger aborts the delete of the expired item. The ten-day item is due for a mark in the
  // same pass, so its 0 afterwards shows that marking and deleting stand or fall together.
  ASSERT_TRUE(
      m_db.db().exec("CREATE TRIGGER keep BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  auto r = apply_retention(m_db.db(), m_clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "kept");
  EXPECT_FALSE(m_db.db().in_transaction());
  EXPECT_EQ(junk_of(old), 0);
  EXPECT_EQ(junk_of(expired), 0);
}

}  // namespace
}  // namespace vt::exports
