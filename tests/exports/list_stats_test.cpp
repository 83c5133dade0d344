/*
 * Checks the item table and the statistics that are printed to stdout, by filling a test database,
 * capturing the output and comparing it with expected text. One group of tests uses four rows
 * dated relative to now and looks for fragments, because the times change with each run. The other
 * uses fixed dates far in the future and compares the whole table. The two reports choose rows
 * differently: the list goes by the published date where there is one, the statistics by the time
 * a row was stored.
 */
#include "engine/exports/list_stats.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

namespace vt::exports {
namespace {

// The capture is ended before the result is checked, so a failed call cannot leave stdout
// redirected. The error text is read only when the check fails, and what was printed is returned
// in either case.
std::string capture_list(db::Database& db, int64_t limit, bool junk) {
  testing::internal::CaptureStdout();
  auto r = list_items(db, limit, junk);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

std::string capture_stats(db::Database& db, int64_t days, bool junk) {
  testing::internal::CaptureStdout();
  auto r = print_stats(db, days, junk);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

// The rows are inserted anew for each test, so one test may drop a table without harm to the
// others.
class ListStatsTest : public testing::Test {
 protected:
  void SetUp() override {
    // item 1: recent, full row; item 2: no title/time/confidence, junk; item 3: published 20 days
    // ago but stored now; item 4: stored 20 days ago.
    ASSERT_TRUE(t.db().exec(
        "INSERT INTO items(id, source, source_url, item_url, title, author, published_at, first_seen_at, "
        "is_junk, country, confidence) VALUES "
        "(1,'Pub','f','https://a/1','Two\nlines','Ann',strftime('%Y-%m-%dT%H:%M:%S+00:00','now','-1 hours'),"
        "datetime('now'),0,'US','High'),"
        "(2,'Pub2','f','https://a/2',NULL,NULL,NULL,datetime('now','-2 hours'),1,NULL,NULL),"
        "(3,'Old','f','https://a/3','Old news',NULL,datetime('now','-20 days'),datetime('now'),0,'',NULL),"
        "(4,'Older','f','https://a/4','t',NULL,datetime('now','-20 days'),datetime('now','-20 days'),0,'','Low');"
        "INSERT INTO iocs(item_id, type, value) VALUES (1,'ip','1.2.3.4'),(1,'ip','5.6.7.8'),(3,'md5',"
        "'d41d8cd98f00b204e9800998ecf8427e'),(2,'url','http://x/'),(4,'sha1','x');"
        "INSERT INTO artifacts(item_id, kind, content) VALUES (1,'yara','r1'),(3,'sigma','s'),(1,'snort','n'),"
        "(2,'yara','junk'),(1,'suricata','q');"));
  }
  test::TestDb t;
};

TEST_F(ListStatsTest, ListTableShape) {
  std::string out = capture_list(t.db(), 50, false);
  // Only item 1 is in the 14-day window and not junk; its title fills two table lines.
  auto st = t.db().prepare("SELECT published_at FROM items WHERE id=1");
  // The time was computed by SQLite when the row was inserted, so it is read back instead of being
  // worked out again.
  ASSERT_TRUE(*st->step());
  std::string time = st->get_text(0);
  // The heading "Time" fills 4 of the column's cells. A time such as 2999-01-01T00:00:00+00:00 has
  // 25 characters, so 21 spaces follow the heading.
  std::string pad(time.size() - 4, ' ');
  EXPECT_NE(out.find("│ S.no ┆ Name  ┆ Publisher ┆ Author ┆ Time" + pad + " ┆ Confidence ┆ Country ┆ URL         │\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("│ 1    ┆ Two   ┆ Pub       ┆ Ann    ┆ " + time + " ┆ High       ┆ US      ┆ https://a/1 │\n"),
            std::string::npos)
      << out;
  // The title's second line becomes a table line of its own, with the other cells blank but padded
  // to full width.
  EXPECT_NE(out.find("│      ┆ lines ┆           ┆        ┆ " + std::string(time.size(), ' ') +
                     " ┆            ┆         ┆             │\n"),
            std::string::npos)
      << out;
  // Counted in bytes: a border character takes 3 in UTF-8, and with the newline the closing corner
  // below takes 4.
  EXPECT_EQ(out.substr(0, 3), "┌");
  EXPECT_NE(out.find("╞══════╪"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), "┘\n");
  // Item 3 was stored just now but published 20 days ago, so the list leaves it out, although the
  // statistics count it.
  EXPECT_EQ(out.find("https://a/3"), std::string::npos);
}

TEST_F(ListStatsTest, ListJunkEmptyCellsAndLimits) {
  // With junk included, item 2 joins item 1; it has no published date, so its stored time of two
  // hours ago puts it in the window. A limit of -1 must not cut the list.
  std::string all = capture_list(t.db(), -1, true);
  EXPECT_NE(all.find("https://a/2"), std::string::npos);
  EXPECT_NE(all.find("├"), std::string::npos);  // a row line between the two rows
  // Item 2 has no title, time or confidence: empty cells and "Medium".
  EXPECT_NE(all.find("│ 2    ┆       ┆ Pub2      ┆        ┆ " + std::string(25, ' ') + " ┆ Medium     ┆         ┆"),
            std::string::npos)
      << all;

  // A limit of 0 gives no rows but still prints the heading.
  std::string none = capture_list(t.db(), 0, true);
  EXPECT_EQ(none.find("https://"), std::string::npos);
  EXPECT_NE(none.find("S.no"), std::string::npos);
}

TEST_F(ListStatsTest, StatsCountsByFirstStoredTime) {
  // Items 1 and 3 were stored within 14 days and are not junk, which makes 2 articles. Their
  // indicators are two ip values and one md5, 3 in all; item 4's sha1 is too old. The suricata
  // artifact appears in no line.
  EXPECT_EQ(capture_stats(t.db(), 14, false),
            "[+] TI Stats (last 14 days, by ingestion time)\n"
            " - Articles ingested: 2\n"
            " - IOCs (from ingested articles): 3\n"
            "    • ip: 2\n"
            "    • md5: 1\n"
            " - YARA rules: 1\n"
            " - SIGMA rules: 1\n"
            " - SNORT rules: 1\n");
  // Item 2 adds one article and its YARA rule, so these counts go from 2 to 3 and from 1 to 2.
  std::string junk = capture_stats(t.db(), 14, true);
  EXPECT_NE(junk.find(" - Articles ingested: 3\n"), std::string::npos);
  EXPECT_NE(junk.find(" - YARA rules: 2\n"), std::string::npos);
  // With -3 days the window would begin in the future, so everything is 0 and the lines by type
  // vanish. The number is printed as given.
  EXPECT_EQ(capture_stats(t.db(), -3, true),
            "[+] TI Stats (last -3 days, by ingestion time)\n"
            " - Articles ingested: 0\n"
            " - IOCs (from ingested articles): 0\n"
            " - YARA rules: 0\n"
            " - SIGMA rules: 0\n"
            " - SNORT rules: 0\n");
}

TEST_F(ListStatsTest, ErrorsPrintNothing) {
  // Articles and indicators could still be counted without this table, so empty output demands
  // that print_stats finish its queries before it prints its first line.
  ASSERT_TRUE(t.db().exec("DROP TABLE artifacts"));
  testing::internal::CaptureStdout();
  auto r = print_stats(t.db(), 14, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // An ASSERT, because error() below may only be read from a failed result.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no such table: artifacts");
}

// The whole printed table, byte for byte: borders, header line, row line, a two-line cell,
// empty cells, "Medium" for a missing confidence and nothing after the bottom border; column
// widths count terminal cells, not code points.
TEST(ListTableGolden, WholeTable) {
  struct Case {
    const char* name;
    const char* rows;  // inserted before listing; empty: none
    // Widths by example: "Ça va — " takes 8 cells and the seven Japanese characters take 2 each,
    // so the name needs 22 and its column 24 with a space on either side. "Rene" with a combining
    // accent is five code points but 4 cells, so two spaces of padding bring it to the 6 of
    // "Author".
    std::string want;
  };
  // The years 2998 and 2999 keep the rows inside the window whatever the clock says, and the
  // output the same on each run. In the first case Pub comes first through its published date in
  // 2999, although Pub2 was stored later; Pub2 has no published date and is ranked by its stored
  // time. CR LF counts as one break, so "one\r\ntwo\rthree" fills three lines, not four.
  const Case cases[] = {
      {"two rows, newest first",
       "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, is_junk, "
       "country, confidence) VALUES "
       "('Pub2','f','https://a/2',NULL,NULL,NULL,'2998-06-01T00:00:00+00:00',0,NULL,NULL),"
       "('Pub','f','https://a/1','Two\nlines','Ann','2999-01-01T00:00:00+00:00','2998-01-01T00:00:00+00:00',"
       "0,'US','High');",
       "┌──────┬───────┬───────────┬────────┬───────────────────────────┬────────────┬─────────┬─────────────┐\n"
       "│ S.no ┆ Name  ┆ Publisher ┆ Author ┆ Time                      ┆ Confidence ┆ Country ┆ URL         │\n"
       "╞══════╪═══════╪═══════════╪════════╪═══════════════════════════╪════════════╪═════════╪═════════════╡\n"
       "│ 1    ┆ Two   ┆ Pub       ┆ Ann    ┆ 2999-01-01T00:00:00+00:00 ┆ High       ┆ US      ┆ https://a/1 │\n"
       "│      ┆ lines ┆           ┆        ┆                           ┆            ┆         ┆             │\n"
       "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
       "│ 2    ┆       ┆ Pub2      ┆        ┆                           ┆ Medium     ┆         ┆ https://a/2 │\n"
       "└──────┴───────┴───────────┴────────┴───────────────────────────┴────────────┴─────────┴─────────────┘\n"},
      {"wide and combining characters: widths in terminal cells",
       "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, is_junk, "
       "country, confidence) VALUES ('Pub','f','https://a/1','\u00c7a va \u2014 \u65e5\u672c\u8a9e\u30bf\u30a4"
       "\u30c8\u30eb','Rene\u0301','2999-01-01T00:00:00+00:00','2998-01-01T00:00:00+00:00',0,'JP','High');",
       "┌──────┬────────────────────────┬───────────┬────────┬───────────────────────────┬────────────┬─────────┬─────────────┐\n"
       "│ S.no ┆ Name                   ┆ Publisher ┆ Author ┆ Time                      ┆ Confidence ┆ Country ┆ URL         │\n"
       "╞══════╪════════════════════════╪═══════════╪════════╪═══════════════════════════╪════════════╪═════════╪═════════════╡\n"
       "│ 1    ┆ Ça va — 日本語タイトル ┆ Pub       ┆ Rene\u0301   ┆ 2999-01-01T00:00:00+00:00 ┆ High       ┆ JP      ┆ https://a/1 │\n"
       "└──────┴────────────────────────┴───────────┴────────┴───────────────────────────┴────────────┴─────────┴─────────────┘\n"},
      {"CR LF and a lone CR break lines too",
       "INSERT INTO items(source, source_url, item_url, title, first_seen_at, is_junk) VALUES "
       "('Pub','f','https://a/1','one\r\ntwo\rthree','2998-01-01T00:00:00+00:00',0);",
       "┌──────┬───────┬───────────┬────────┬──────┬────────────┬─────────┬─────────────┐\n"
       "│ S.no ┆ Name  ┆ Publisher ┆ Author ┆ Time ┆ Confidence ┆ Country ┆ URL         │\n"
       "╞══════╪═══════╪═══════════╪════════╪══════╪════════════╪═════════╪═════════════╡\n"
       "│ 1    ┆ one   ┆ Pub       ┆        ┆      ┆ Medium     ┆         ┆ https://a/1 │\n"
       "│      ┆ two   ┆           ┆        ┆      ┆            ┆         ┆             │\n"
       "│      ┆ three ┆           ┆        ┆      ┆            ┆         ┆             │\n"
       "└──────┴───────┴───────────┴────────┴──────┴────────────┴─────────┴─────────────┘\n"},
      {"no item: the header row alone", "",
       "┌──────┬──────┬───────────┬────────┬──────┬────────────┬─────────┬─────┐\n"
       "│ S.no ┆ Name ┆ Publisher ┆ Author ┆ Time ┆ Confidence ┆ Country ┆ URL │\n"
       "╞══════╪══════╪═══════════╪════════╪══════╪════════════╪═════════╪═════╡\n"
       "└──────┴──────┴───────────┴────────┴──────┴────────────┴─────────┴─────┘\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database for each case; otherwise rows from earlier cases would appear in later
    // tables.
    test::TestDb t;
    // The last case has an empty string here and leaves the table without rows, so no statement is
    // run.
    if (*c.rows) {
      ASSERT_TRUE(t.db().exec(c.rows));
    }
    EXPECT_EQ(capture_list(t.db(), 50, false), c.want);
  }
}

}  // namespace
}  // namespace vt::exports
