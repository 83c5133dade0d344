/*
 * Checks how an item's CVE and malware rows are rebuilt from its current text. The mention tests
 * feed texts and a family list to the finder alone. The RelinkTest cases seed old rows, set the
 * item's title and content, run the relink and read the tables back; as rows are replaced as a
 * unit, a failure must leave the old ones in place. The task tests pass a file path instead of a
 * connection.
 */
#include "engine/tagging/relink.hpp"
#include "engine/ref_intel/ref_intel.hpp"
#include "engine/tagging/tagging.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vt::tagging {
namespace {

using Texts = std::set<std::string>;

// Built on the first call and shared by reference afterwards, so the tests pay for the matcher set
// once.
const WordMatcherSet& builtin_families() {
  static const WordMatcherSet set = build_word_matchers_owned(ref_intel::builtin_malware_family_names());
  return set;
}

struct MentionCase {
  std::string text;
  Texts cves;
  Texts families;
};

TEST(RelinkMentions, CveIdsAndFamilyNames) {
  // "New-BotLoader" yields BotLoader because a stem may not hold "-" here. "smokeloader" yields
  // SmokeLoader only as a list name, since the suffix words are case-sensitive.
  const std::vector<MentionCase> cases = {
      // CVE ids: "CVE" in capitals, four digits, then four to seven, as whole words.
      {"CVE-2024-1234 and CVE-2024-1234567", {"CVE-2024-1234", "CVE-2024-1234567"}, {}},
      {"cve-2024-1234 Cve-2024-1234 CVE-2024-123 CVE-2024-12345678 CVE-24-1234", {}, {}},
      {"XCVE-2024-1234 CVE-2024-1234_ CVE-2024-1234x", {}, {}},
      {"(CVE-2023-4966), CVE-2023-4966.", {"CVE-2023-4966"}, {}},
      {"CVE-\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4",
       {"CVE-\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4"},
       {}},  // any decimal digits
      // A list name is stored as the list writes it; a suffix word as the text writes it.
      {"xworm and EMOTET, cobalt strike", {}, {"XWorm", "Emotet", "Cobalt Strike"}},
      {"SmokeLoader drops FooStealer", {}, {"SmokeLoader", "FooStealer"}},
      {"New-BotLoader Loader AbLoader smokeloader", {}, {"BotLoader", "SmokeLoader"}},
      {"Emotets, Hiveminds, archive", {}, {}},
  };
  for (const MentionCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Mentions found = find_relink_mentions(c.text, builtin_families());
    EXPECT_EQ(found.cves, c.cves);
    EXPECT_EQ(found.families, c.families);
  }
}

TEST(RelinkMentions, FamilyNamesAndAliasesFromThePack) {
  test::TempDir dir;
  const auto pack = dir.write("malware_families.json",
                              R"([{"name": " Foo Bar ", "aliases": ["FB-1", "foo bar", ""]},
                                  {"name": "Qux", "aliases": ["QUX", "Q.X"]}])");
  const auto names = ref_intel::malware_family_names_from({pack}, ref_intel::builtin_malware_family_names());
  // Names are trimmed, empty aliases dropped, and repeats that differ only in case left out: the
  // first form seen stays, so "foo bar" and "QUX" are gone.
  ASSERT_EQ(names, (std::vector<std::string>{"Foo Bar", "FB-1", "Qux", "Q.X"}));
  const WordMatcherSet set = build_word_matchers_owned(names);
  // Emotet is on the built-in list but not in the pack, so a loaded pack takes that list's place
  // instead of adding to it.
  EXPECT_EQ(find_relink_mentions("fb-1 and FOO BAR, q.x but not Emotet", set).families,
            (Texts{"FB-1", "Foo Bar", "Q.X"}));
}

class RelinkTest : public test::OneItemTest {
 protected:
  void set_text(int64_t id, const std::string& title, const std::string& content) {
    auto st = m_db.db().prepare("UPDATE items SET title=?1, summary=NULL, content=?2 WHERE id=?3");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, title).bind(2, content).bind(3, id).run());
  }
  // A set hides repeated rows, so a check for duplicates has to count rows with scalar().
  Texts column(const std::string& sql) {
    Texts values;
    auto st = m_db.db().prepare(sql);
    EXPECT_TRUE(st);
    while (true) {
      auto row = st->step();
      if (!row || !*row) {
        break;
      }
      values.insert(st->get_text(0));
    }
    return values;
  }
};

TEST_F(RelinkTest, ReplacesTheItemsRowsAsAWhole) {
  const int64_t other = m_db.add_item("https://src.example/b");
  ASSERT_TRUE(m_db.db().exec(
      fmt::format("INSERT INTO item_cves VALUES ({0}, 'CVE-1999-0001'), ({1}, 'CVE-1999-0001');"
                  "INSERT INTO item_malware VALUES ({0}, 'Old'), ({1}, 'Old');",
                  m_item, other)));
  set_text(m_item, "CVE-2024-1111 advisory", "Emotet and CVE-2024-1111 again; SmokeLoader; xworm");

  auto count = relink_item_cves_malware(m_db.db(), m_item, builtin_families());
  ASSERT_TRUE(count) << count.error().message();
  // One CVE, though it stands in both title and content, plus three families: 1 + 3 = 4.
  EXPECT_EQ(*count, 4u);
  const std::string mine = fmt::format(" WHERE item_id={}", m_item);
  EXPECT_EQ(column("SELECT cve FROM item_cves" + mine), (Texts{"CVE-2024-1111"}));
  EXPECT_EQ(column("SELECT family FROM item_malware" + mine), (Texts{"Emotet", "SmokeLoader", "XWorm"}));
  // Other items keep theirs; a second run leaves the same rows and counts the same.
  EXPECT_EQ(column(fmt::format("SELECT family FROM item_malware WHERE item_id={}", other)), (Texts{"Old"}));
  auto again = relink_item_cves_malware(m_db.db(), m_item, builtin_families());
  ASSERT_TRUE(again);
  // The count is of the rows the item now has, not of new ones, so an unchanged text gives 4
  // again.
  EXPECT_EQ(*again, 4u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_malware" + mine), 3);

  // Text that names nothing clears the item's rows.
  set_text(m_item, "", "");
  EXPECT_EQ(relink_item_cves_malware(m_db.db(), m_item, builtin_families()).value_or(99), 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_cves" + mine), 0);
}

TEST_F(RelinkTest, UnknownItemFailsAndChangesNothing) {
  ASSERT_TRUE(m_db.db().exec(fmt::format("INSERT INTO item_cves VALUES ({}, 'CVE-1999-0001')", m_item)));
  auto r = relink_item_cves_malware(m_db.db(), m_item + 100);
  ASSERT_FALSE(r);
  // A missing item is an error of its own kind, not a count of 0, which stands for a text that
  // names nothing.
  EXPECT_EQ(r.error().kind(), ErrorKind::no_rows);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_cves"), 1);
}

TEST_F(RelinkTest, FailingInsertKeepsTheRowsBefore) {
  // The trigger refuses only the Emotet row, so the relink fails partway through replacing the
  // seeded CVE row, and a rollback has to keep that row.
  ASSERT_TRUE(m_db.db().exec(
      fmt::format("INSERT INTO item_cves VALUES ({}, 'CVE-1999-0001');"
                  "CREATE TRIGGER refuse BEFORE INSERT ON item_malware WHEN NEW.family='Emotet' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                  m_item)));
  set_text(m_item, "CVE-2024-1111", "Emotet");
  auto r = relink_item_cves_malware(m_db.db(), m_item, builtin_families());
  ASSERT_FALSE(r);
  EXPECT_EQ(column("SELECT cve FROM item_cves"), (Texts{"CVE-1999-0001"}));
  EXPECT_FALSE(m_db.db().in_transaction());
}

// The task opens its own connection; while another connection holds the write lock it waits
// (busy timeout) and then writes, and the other connection's work stays.
TEST_F(RelinkTest, TaskRunsOnItsOwnConnectionWhileAnotherWrites) {
  set_text(m_item, "CVE-2024-2222", "Lazarus used Emotet");
  db::Database writer = m_db.open();
  // BEGIN IMMEDIATE takes the write lock at once, before the thread starts, so the task cannot
  // write first.
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE; INSERT INTO tags(name, kind) VALUES ('held', 'custom');"));
  // Starts as an error, so the test cannot pass on a result the thread never set.
  Result<void> outcome = Error("not run");
  std::thread relink([&] { outcome = relink_item_task(m_db.path(), m_item); });
  // Gives the task time to run into the lock. If the thread starts later, it writes after the
  // commit and the checks below still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_TRUE(writer.exec("INSERT INTO tags(name, kind) VALUES ('held too', 'custom'); COMMIT;"));
  relink.join();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_cves"), 1);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_malware"), 1);
  // These are the writer's two tags: the text names Lazarus, yet the task adds no actor tag.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags"), 2);
}

TEST_F(RelinkTest, TaskReportsABadPath) {
  // Cut at the NUL byte, this path would name the real database, so it has to be refused rather
  // than shortened.
  EXPECT_FALSE(relink_item_task(std::string(m_db.path()) + std::string(1, '\0') + "x", m_item));
  EXPECT_FALSE(relink_item_task(m_db.dir().path().string(), m_item));
  EXPECT_FALSE(relink_item_task((m_db.dir().path() / "missing" / "ti.db").string(), m_item));
}

}  // namespace
}  // namespace vt::tagging
