/*
 * Runs the CSV exporters and the webhook JSON builder against a small seeded database and reads
 * their output back. Six items and their indicators are stored at known ages, so each window
 * length, junk setting and row limit selects a predictable set. The CSV files are parsed for their
 * fields, and some are also compared as raw text, because quoting is lost in parsing. One test
 * breaks a path and a column to see which error comes back and what is left on disk.
 */
#include "engine/exports/recent_exports.hpp"
#include "tests/ioc_exports/python_csv.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::exports {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Times relative to the database's now, the clock the windows are read against.
std::string ago(const std::string& modifier) {
  // Returns an SQL expression, not a time, so it has to be spliced in outside quotes; SQLite works
  // it out when the statement runs. With "-1 days" it gives yesterday's time in UTC with a +00:00
  // offset.
  return "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '" + modifier + "')";
}

class RecentExportsTest : public testing::Test {
 protected:
  void SetUp() override {
    // 1: a day old, every column, awkward texts; 2: two hours old, NULLs; 3: junk; 4: 20 days old;
    // 5: publication time unreadable, first seen now; 6: 10 days old (in 14 days, not in 7).
    ASSERT_TRUE(m_db.db().exec(
        "INSERT INTO items(id, source, source_url, item_url, title, author, published_at, first_seen_at, "
        "is_junk, country, confidence, summary) VALUES "
        "(1, 'Pub, Inc.', 'f', 'https://a.example/1', 'Say \"hi\", twice\nplease', 'Ann', " +
        ago("-1 days") + ", " + ago("-1 days") +
        ", 0, 'US', 'High', 'line one\r\nline two'),"
        "(2, 'Pub2', 'f', 'https://a.example/2', NULL, NULL, NULL, " +
        ago("-2 hours") +
        ", 0, NULL, NULL, NULL),"
        "(3, 'Junk', 'f', 'https://a.example/3', 'junk', NULL, " +
        ago("-3 hours") +
        ", NULL, 1, '', 'Low', ''),"
        "(4, 'Old', 'f', 'https://a.example/4', 'old', NULL, " +
        ago("-20 days") +
        ", NULL, 0, '', 'Low', ''),"
        "(5, 'Odd', 'f', 'https://a.example/5', 'odd', NULL, 'soon', " +
        ago("-1 minutes") +
        ", 0, '', 'Low', ''),"
        "(6, 'Mid', 'f', 'https://a.example/6', 'mid', NULL, " +
        ago("-10 days") +
        ", NULL, 0, 'DE', 'Medium', '');"
        "INSERT INTO iocs(item_id, type, value) VALUES "
        "(1, 'ip', '198.51.100.1'), (1, 'domain', 'evil.example'), (1, 'url', 'http://x/'), (1, 'email', "
        "'a@b.c'),"
        "(1, 'cve', 'CVE-1'), (2, 'md5', 'm5'), (2, 'sha1', 's1'), (3, 'sha256', 'junk256'), (4, 'ip', "
        "'old-ip'),"
        "(5, 'ip', 'odd-ip'), (6, 'sha256', 's256');"));
  }
  std::filesystem::path out(const std::string& name) const { return m_db.dir().file(name); }
  test::TestDb m_db;
};

TEST_F(RecentExportsTest, ItemsFileReadsBackFieldForField) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(export_items_csv(m_db.db(), out("items.csv").string(), 1000, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[+] Exported to " + out("items.csv").string() + "\n");
  Records rows = test::python_csv_rows(out("items.csv"));
  // Header plus items 2, 1 and 6. Item 3 is junk, item 4 is past the window, and item 5 is dropped
  // because its unreadable publication time is not replaced by its recent first_seen_at.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"published_at", "source", "title", "author", "country",
                                               "confidence", "item_url", "summary"}));
  // Newest first; an item without publication time counts by its first storing.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"", "Pub2", "", "", "", "", "https://a.example/2", ""}));
  EXPECT_EQ(rows[2][1], "Pub, Inc.");
  EXPECT_EQ(rows[2][2], "Say \"hi\", twice\nplease");
  EXPECT_EQ(rows[2][7], "line one\r\nline two");
  EXPECT_EQ(rows[3][6], "https://a.example/6");
  // Quotes only where a field needs them.
  const std::string text = test::read_text(out("items.csv"));
  // The NULL title, author, country and confidence become four empty fields without quotes, and
  // the empty summary leaves a comma right before the line end.
  EXPECT_NE(text.find(",Pub2,,,,,https://a.example/2,\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",\"Pub, Inc.\",\"Say \"\"hi\"\", twice\nplease\",Ann,US,High,"), std::string::npos)
      << text;

  // A limit of -1 cuts nothing off: items 2, 3, 1 and 6 follow the header.
  ASSERT_TRUE(export_items_csv(m_db.db(), out("items.csv").string(), -1, true));
  EXPECT_EQ(test::python_csv_rows(out("items.csv")).size(), 5u);  // the junk item too
  // A limit of 0 is still a successful export; the header alone replaces the longer file written
  // just before.
  ASSERT_TRUE(export_items_csv(m_db.db(), out("items.csv").string(), 0, true));
  EXPECT_EQ(test::read_text(out("items.csv")),
            "published_at,source,title,author,country,confidence,item_url,summary\n");
}

TEST_F(RecentExportsTest, IndicatorFilesKeepFourTypes) {
  testing::internal::CaptureStdout();
  // Of item 1's five indicators only the ip is exported; domain, url, email and cve are left out.
  // Items 3, 4 and 5 drop out as in the items file, which leaves four rows.
  ASSERT_TRUE(export_recent_iocs_csv(m_db.db(), out("iocs.csv").string(), 5000, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[+] Exported IOCs to " + out("iocs.csv").string() + "\n");
  Records rows = test::python_csv_rows(out("iocs.csv"));
  // The ip and sha256 times depend on when the test runs, so those two cells are copied from the
  // result and compare equal by construction. The size guards keep the lookup in range when too
  // few rows come back; the size assertion below then reports it.
  const Records want = {
      {"type", "value", "source", "title", "published_at", "country", "confidence"},
      {"md5", "m5", "Pub2", "", "", "", ""},
      {"sha1", "s1", "Pub2", "", "", "", ""},
      {"ip", "198.51.100.1", "Pub, Inc.", "Say \"hi\", twice\nplease", rows.size() > 3 ? rows[3][4] : "",
       "US", "High"},
      {"sha256", "s256", "Mid", "mid", rows.size() > 4 ? rows[4][4] : "", "DE", "Medium"},
  };
  // md5 and sha1 share one item: their order is the database's.
  ASSERT_EQ(rows.size(), want.size());
  if (rows[1][0] == "sha1") {
    std::swap(rows[1], rows[2]);
  }
  EXPECT_EQ(rows, want);

  // The limit counts indicator rows; the junk item's indicator comes with --include-junk.
  ASSERT_TRUE(export_recent_iocs_csv(m_db.db(), out("iocs.csv").string(), 1, true));
  // Header and one row. The newest item alone has two exported indicators, so a limit on items
  // would have given three lines.
  EXPECT_EQ(test::python_csv_rows(out("iocs.csv")).size(), 2u);
  ASSERT_TRUE(write_iocs_csv(m_db.db(), out("iocs7.csv").string(), 100000, true, 7));
  rows = test::python_csv_rows(out("iocs7.csv"));
  // Seven days with junk: the two hashes of item 2, then junk256 from three hours ago, then the ip
  // from a day ago. Item 6, at ten days, is outside.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3][1], "junk256");
}

TEST_F(RecentExportsTest, ArticlesFileAndDayWindows) {
  ASSERT_TRUE(write_articles_csv(m_db.db(), out("a.csv").string(), 100000, false, 7));
  Records rows = test::python_csv_rows(out("a.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"published_at", "first_seen_at", "source", "title", "author",
                                               "country", "confidence", "item_url"}));
  EXPECT_EQ(rows[1][2], "Pub2");
  EXPECT_EQ(rows[2][7], "https://a.example/1");
  // Both times of item 1 were set from 'now' in one INSERT, and SQLite keeps 'now' fixed within a
  // statement step, so they match to the second.
  EXPECT_EQ(rows[2][1], rows[2][0]);  // first seen as stored

  const std::string header = "published_at,first_seen_at,source,title,author,country,confidence,item_url\n";
  // Windows of zero and minus one day match no item, not even item 2 from two hours ago, yet the
  // call succeeds and writes the header.
  for (int64_t days : {int64_t{0}, int64_t{-1}}) {
    ASSERT_TRUE(write_articles_csv(m_db.db(), out("a.csv").string(), 100000, true, days)) << days;
    EXPECT_EQ(test::read_text(out("a.csv")), header) << days;
  }
  ASSERT_TRUE(write_articles_csv(m_db.db(), out("a.csv").string(), 100000, true, 30));
  EXPECT_EQ(test::python_csv_rows(out("a.csv")).size(), 6u);  // all but the unreadable time
}

TEST_F(RecentExportsTest, FileAndColumnErrors) {
  const std::string missing = out("no/such/dir/x.csv").string();
  auto no_folder = write_iocs_csv(m_db.db(), missing, 10, false, 14);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message(), "No such file or directory (os error 2)");
  testing::internal::CaptureStdout();
  // The success line depends on a successful write, and the missing folders are not created on the
  // way.
  EXPECT_FALSE(export_items_csv(m_db.db(), missing, 10, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists(out("no")));

  // A blob where text belongs ends the file after the records before it (a number would be
  // stored as text by the column's affinity).
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET title = X'6869' WHERE id = 6"));
  auto bad = write_articles_csv(m_db.db(), out("bad.csv").string(), 100, false, 14);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid column type Blob at index: 3, name: title");
  // Item 6 is the oldest in the window, so items 2 and 1 are already written when its title fails:
  // the header and two records stay in the file.
  EXPECT_EQ(test::python_csv_rows(out("bad.csv")).size(), 3u);
  // Item 6's sha256 indicator brings the same title into the JSON, where the error is returned in
  // place of a body.
  auto bad_json = build_webhook_iocs_json(m_db.db(), false, 14, 100);
  ASSERT_FALSE(bad_json);
  EXPECT_EQ(bad_json.error().message(), "Invalid column type Blob at index: 3, name: title");
}

TEST_F(RecentExportsTest, WebhookBody) {
  ASSERT_TRUE(m_db.db().exec("DELETE FROM iocs WHERE item_id <> 1"));
  auto body = build_webhook_iocs_json(m_db.db(), false, 14, 100000);
  ASSERT_TRUE(body) << body.error().message();
  auto published = m_db.db().prepare("SELECT published_at FROM items WHERE id = 1");
  ASSERT_TRUE(*published->step());
  // The time is read back from the database because it depends on the run. The JSON library sorts
  // object keys by name, which fixes the order compared here.
  EXPECT_EQ(body->dump(), "{\"iocs\":[{\"published_at\":\"" + published->get_text(0) +
                              "\",\"source\":\"Pub, Inc.\",\"title\":\"Say \\\"hi\\\", twice\\nplease\","
                              "\"type\":\"ip\",\"value\":\"198.51.100.1\"}]}");
  // NULL item columns are empty strings, never null.
  ASSERT_TRUE(m_db.db().exec("INSERT INTO iocs(item_id, type, value) VALUES (2, 'sha1', 's1')"));
  // Item 2 is newer than item 1, so with a limit of 1 its sha1 pushes the ip out.
  body = build_webhook_iocs_json(m_db.db(), false, 14, 1);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->dump(),
            "{\"iocs\":[{\"published_at\":\"\",\"source\":\"Pub2\",\"title\":\"\",\"type\":\"sha1\","
            "\"value\":\"s1\"}]}");
  body = build_webhook_iocs_json(m_db.db(), false, -1, 100);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->dump(), "{\"iocs\":[]}");
}

}  // namespace
}  // namespace vt::exports
