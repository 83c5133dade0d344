/*
 * Stores the observables and behaviours found in one item's text and reads the rows back with SQL.
 * The observables are written first and the behaviours after them, and the returned count covers
 * new observables alone. A repeated call adds nothing, and an error ends the call without undoing
 * rows already written.
 */
#include "engine/observables/store.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::observables {
namespace {

using test::OneItemTest;

// One line that yields both a command line and a scheduled task, plus a file name and a path as
// artifacts.
const std::string k_line = "schtasks /create /tn Updater /tr C:\\Users\\Public\\up.exe /sc hourly";

class BehaviorStore : public OneItemTest {
 protected:
  std::string text_of(const std::string& sql) {
    auto st = m_db.db().prepare(sql);
    EXPECT_TRUE(st) << sql;
    auto row = st->step();
    EXPECT_TRUE(row && *row) << sql;
    // A NULL gets a visible marker so that it can't be mistaken for empty text.
    return st->is_null(0) ? "<null>" : st->get_text(0);
  }
};

TEST_F(BehaviorStore, RowsJoinedAndCountedOnce) {
  auto first = store_item_behaviors(m_db.db(), m_item, k_line);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 2u);  // observables only; the two behaviours are not counted
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_observables"), 2);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_behaviors"), 2);

  EXPECT_EQ(
      text_of("SELECT kind || '|' || value || '|' || evidence FROM item_observables ORDER BY id LIMIT 1"),
      "command_line|" + k_line + "|" + k_line);
  // The confidence is a float widened to a double, so the column holds 0.9200000166893005 and a
  // comparison with plain 0.92 would fail.
  EXPECT_EQ(
      m_db.scalar(
          "SELECT confidence = CAST(0.9200000166893005 AS REAL) FROM item_observables ORDER BY id LIMIT 1"),
      1);
  // In SQL, joining with a NULL gives NULL, so this query also proves that none of the ten columns
  // is NULL.
  const std::string row =
      "SELECT behavior_type || '#' || logsource_product || '#' || logsource_category || '#' || sigma_fields "
      "|| '#' || "
      "attack_tags || '#' || score || '#' || evidence || '#' || source_observables || '#' || command_lines "
      "|| '#' || "
      "artifacts FROM item_behaviors ORDER BY id LIMIT 1";
  // Field names are joined by commas and the other lists by " | ". The task value stops at the
  // colon of "C:", and the second command line stops before ".exe".
  EXPECT_EQ(text_of(row),
            "create_scheduled_task#windows#process_creation#Image,CommandLine,ParentImage#"
            "attack.t1053.005#84#" +
                k_line + "#command_line=" + k_line +
                " | scheduled_task=Updater /tr C | artifact=up.exe | artifact=C:\\Users\\Public\\up.exe#" +
                k_line +
                " | schtasks /create /tn Updater /tr C:\\Users\\Public\\up#up.exe | "
                "C:\\Users\\Public\\up.exe");
  EXPECT_EQ(
      m_db.scalar(
          "SELECT confidence = CAST(0.8399999737739563 AS REAL) FROM item_behaviors ORDER BY id LIMIT 1"),
      1);

  auto again = store_item_behaviors(m_db.db(), m_item, k_line);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_observables"), 2);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_behaviors"), 2);
}

TEST_F(BehaviorStore, EmptyListsAreEmptyTextAndNothingFoundWritesNothing) {
  auto none = store_item_behaviors(m_db.db(), m_item, "A quiet quarter without incidents of any kind.");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_observables") +
                m_db.scalar("SELECT COUNT(*) FROM item_behaviors"),
            0);

  // A behaviour can be found without any observable. The four joined lists are then empty text,
  // which leaves just the three separators.
  ASSERT_TRUE(store_item_behaviors(
      m_db.db(), m_item,
      "The tool creates a process after a select statement " + std::string(207, 'z') + "."));
  EXPECT_EQ(
      text_of("SELECT attack_tags || '#' || source_observables || '#' || command_lines || '#' || artifacts "
              "FROM item_behaviors"),
      "###");
}

TEST_F(BehaviorStore, ErrorsEndTheCallAndEarlierRowsStay) {
  // No item has this id, so the first insert already fails and no row is left.
  auto missing = store_item_behaviors(m_db.db(), m_item + 100, k_line);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::database);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_observables"), 0);

  // The trigger lets the observables through and stops the first behaviour, which shows that the
  // two steps don't share one rolled-back transaction.
  ASSERT_TRUE(m_db.db().exec(
      "CREATE TRIGGER no_behaviors BEFORE INSERT ON item_behaviors BEGIN SELECT RAISE(ABORT, 'full'); END;"));
  auto failing = store_item_behaviors(m_db.db(), m_item, k_line);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message(), "full");
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_observables"), 2);
}

}  // namespace
}  // namespace vt::observables
