/*
 * Drives the command-line program through its tagging commands: each test runs subcommands against
 * its own workspace and checks exit status, printed text and the rows left in the database. SetUp
 * must create the schema and the items first, since the commands find an item by its address or
 * its age. Within a test, later steps build on rows that earlier ones stored, so their order
 * matters.
 */
#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "tests/cli_binary/workspace.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::test {
namespace {

// A working folder with the start-up files and a database holding three items: one from two
// days ago naming a CVE and a family, one from twenty days ago, one that is junk.
class TaggingCli : public testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::Database::open(m_ws.db.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::init_db(*conn));
    // Dates are counted back from the moment of the run, so each item stays on the same side of a
    // day window whenever the tests are run.
    ASSERT_TRUE(conn->exec(
        "INSERT INTO items(source, source_url, item_url, title, published_at, is_junk, content) VALUES "
        "('Src', 'f', 'https://a.example/new', 'New', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-2 days'), "
        "0,"
        " 'CVE-2024-1111 and Emotet'),"
        "('Src', 'f', 'https://a.example/old', 'Old', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-20 "
        "days'), 0,"
        " 'Mirai'),"
        "('Src', 'f', 'https://a.example/junk', 'Junk', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 "
        "days'), 1,"
        " 'Ryuk')"));
  }
  RunResult run(const std::vector<std::string>& args) const { return m_ws.run(args); }
  int64_t scalar(const std::string& sql) const { return m_ws.scalar(sql); }

  Workspace m_ws;
};

TEST_F(TaggingCli, TagCommandsPrintTheirLines) {
  RunResult added = run({"add-tag", "--item-url", "https://a.example/new", "--name", "APT29"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "[+] Tagged item with APT29 (custom)\n");
  // The printed line names the kind asked for, yet the first tag stays as it was: the count below
  // is still two and the listing still says custom.
  added = run({"add-tag", "--item-url", "https://a.example/new", "--name", "APT29", "--kind", "actor"});
  EXPECT_EQ(added.out, "[+] Tagged item with APT29 (actor)\n");
  ASSERT_EQ(run({"add-tag", "--item-url", "https://a.example/old", "--name", "APT29"}).status, 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_tags"), 2);

  RunResult listed = run({"list-tags", "--item-url", "https://a.example/new"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "Tags for https://a.example/new\n - APT29 (custom)\n");

  RunResult found = run({"find-by-tag", "--name", "APT29", "--days", "14"});
  ASSERT_EQ(found.status, 0) << found.err;
  // Cuts the output at the first entry, so that the heading is compared exactly and the bracketed
  // part of an entry is left open.
  EXPECT_EQ(found.out.substr(0, found.out.find(" - [")), "[+] Items tagged 'APT29':\n");
  EXPECT_NE(found.out.find("\n   https://a.example/new\n"), std::string::npos) << found.out;
  EXPECT_EQ(found.out.find("https://a.example/old"), std::string::npos) << found.out;
  // The largest 64-bit day count is accepted here and brings in the twenty-day-old item, while
  // backfill-tags refuses the same number.
  EXPECT_NE(
      run({"find-by-tag", "--name", "APT29", "--days", "9223372036854775807"}).out.find("a.example/old"),
      std::string::npos);
}

TEST_F(TaggingCli, AddTagForAnItemThatIsNotStoredFails) {
  RunResult r = run({"add-tag", "--item-url", "https://a.example/none", "--name", "APT29"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error: Query returned no rows\n"), std::string::npos) << r.err;
  // A command that finds no item must not leave a tag row behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tags"), 0);
}

TEST_F(TaggingCli, BackfillAddsRowsOnceWithinItsWindow) {
  RunResult first = run({"backfill-tags"});
  ASSERT_EQ(first.status, 0) << first.err;
  // Both rows come from the new item, its CVE and Emotet; Mirai lies twenty days back, outside the
  // default window.
  EXPECT_EQ(first.out, "Backfill complete. Inserted/ignored 2 rows.\n");
  EXPECT_EQ(run({"backfill-tags"}).out, "Backfill complete. Inserted/ignored 0 rows.\n");
  // A given day count widens the window; junk stays out.
  EXPECT_EQ(run({"backfill-tags", "30"}).out, "Backfill complete. Inserted/ignored 1 rows.\n");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_malware WHERE family = 'Mirai'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_malware WHERE family = 'Ryuk'"), 0);

  // A window this long has no start date with a four-digit year, so the command must report it
  // instead of overflowing.
  RunResult huge = run({"backfill-tags", "9223372036854775807"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(
      huge.err.find("Error: a window of 9223372036854775807 days reaches outside the years 0000 to 9999"),
      std::string::npos)
      << huge.err;
}

}  // namespace
}  // namespace vt::test
