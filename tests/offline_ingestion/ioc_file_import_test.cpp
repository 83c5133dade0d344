/*
 * Checks the import of IOC lists from the bottom up: first the pure text steps that guess a type,
 * normalise a value and turn a line into a type and value pair, then whole files written to a
 * temporary folder and imported into a test database. The file tests read the stored rows back
 * with SQL and compare them with the returned counts. Importing a file again must find the same
 * item and add nothing, and a file that can't be read must leave the database as it was.
 */
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::offline_ingestion {
namespace {

const std::string k_now = "2024-05-01T10:00:00+00:00";

TEST(InferIocType, FirstRuleThatHolds) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"CVE-2024-1", "cve"},
      {"cve-", "cve"},
      {"CVE-", "cve"},
      {"Cve-2024-1", std::nullopt},
      {"  CVE-1 ", "cve"},
      {std::string(64, 'F'), "sha256"},
      {std::string(40, 'a'), "sha1"},
      {std::string(32, '0'), "md5"},
      {std::string(31, '0') + "g", std::nullopt},
      {std::string(33, 'a'), std::nullopt},
      {"http://x", "url"},
      {"https://evil.example/a b", "url"},
      {"HTTPS://evil.example/a", std::nullopt},
      {"1.2.3.4", "ip"},
      {"01.002.3.4", "ip"},
      {"256.1.1.1", "domain"},
      {"1.2.3", "domain"},
      {"1.2.3.4.5", "domain"},
      {"1..2.3", "domain"},
      {"Bad.Example", "domain"},
      {"a@b.example", "email"},
      {"a b@c.example", "email"},
      {"a.b/c", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, type] : cases) {
    const auto got = infer_ioc_type(value);
    // The hit is rebuilt as an optional string so that hits and misses compare with the table in
    // one step.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, type) << value;
  }
}

// Trimming happens whatever the type is, even for "other", but lower-casing depends on the type
// being spelled exactly: "md5" folds its value, "MD5" does not. URLs keep their case.
TEST(NormalizeIocType, LowerCasesOnlyTheExactTypeNames) {
  EXPECT_EQ(normalize_ioc_type("md5", " ABC "), "abc");
  EXPECT_EQ(normalize_ioc_type("domain", "Bad.Example"), "bad.example");
  EXPECT_EQ(normalize_ioc_type("email", "A@B.EXAMPLE"), "a@b.example");
  EXPECT_EQ(normalize_ioc_type("MD5", "ABC"), "ABC");
  EXPECT_EQ(normalize_ioc_type("url", "HTTP://X/Y"), "HTTP://X/Y");
  EXPECT_EQ(normalize_ioc_type("other", " Ünïcode "), "Ünïcode");
}

TEST(CommaFields, SplitAndClassify) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const char* line : {"ip , 10.0.0.1", "10.0.0.2", "ip,10.0.0.3,note,more", "1.2.3.4,ip", "\"ip\",'x'",
                           "md5,\"'ABC'\"", "ip,\" \"", "ip,", ",Evil.Example"}) {
    split_comma_fields(rows, line);
  }
  // Splitting trims both fields, drops everything from the third on and leaves quotes alone. A
  // line without a comma becomes a value with an empty type, which classify_import_fields later
  // fills by inference. Nine lines give nine rows here; classifying leaves eight, since "ip," has
  // no value.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"ip", "10.0.0.1"},
                                                                    {"", "10.0.0.2"},
                                                                    {"ip", "10.0.0.3"},
                                                                    {"1.2.3.4", "ip"},
                                                                    {"\"ip\"", "'x'"},
                                                                    {"md5", "\"'ABC'\""},
                                                                    {"ip", "\" \""},
                                                                    {"ip", ""},
                                                                    {"", "Evil.Example"}}));
  // Declared types stay as written (quotes too); the value loses its quotes, double ones first;
  // an empty value drops the row, a blank one does not.
  EXPECT_EQ(classify_import_fields(rows),
            (std::vector<std::pair<std::string, std::string>>{{"ip", "10.0.0.1"},
                                                              {"ip", "10.0.0.2"},
                                                              {"ip", "10.0.0.3"},
                                                              {"1.2.3.4", "ip"},
                                                              {"\"ip\"", "x"},
                                                              {"md5", "abc"},
                                                              {"ip", ""},
                                                              {"domain", "evil.example"}}));
}

// GoogleTest builds a new fixture for each TEST_F, so no test sees another's rows; imports within
// one test do share the database.
class IocFileImportTest : public testing::Test {
 protected:
  Result<IocImportStats> import(const std::string& name, const std::string& text) {
    return import_ioc_file(m_db.db(), m_db.dir().write(name, text), "IOC Import", "file://local", k_now);
  }
  // Ordering by id gives insertion order, so the expected lists also pin the order in which values
  // are stored.
  std::vector<std::string> iocs(int64_t item) {
    auto st = m_db.db().prepare("SELECT type, value FROM iocs WHERE item_id = ?1 ORDER BY id");
    st->bind(1, item);
    std::vector<std::string> out;
    while (*st->step()) {
      out.push_back(st->get_text(0) + " " + st->get_text(1));
    }
    return out;
  }
  test::TestDb m_db;
};

TEST_F(IocFileImportTest, FilesOfBothModes) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
    uint64_t lines_seen;
    uint64_t skipped;
  };
  const std::string hash(32, 'D');
  const std::vector<Case> cases = {
      {"", {}, 0, 0},
      {"\n  \r\n\t\n", {}, 0, 0},
      {"1.2.3.4\r\nBad.Example\n# comment\n" + hash + "\nhello\n\"10.0.0.3\"\n'\"x\"'\n\" \"\n1.2.3.4\n",
       {"ip 1.2.3.4", "domain bad.example", "md5 " + std::string(32, 'd'), "other hello", "ip 10.0.0.3",
        "other \"x\""},
       7,
       1},
      {"first\na,b\n", {"other first", "other a,b"}, 2, 0},
      {"Type , Value\nip,10.0.0.1\n10.0.0.2\n# note\nip,\" \"\nIP,1.2.3.4\n1.2.3.4,ip\nip,10.0.0.1,x\n",
       {"ip 10.0.0.1", "ip 10.0.0.2", "other # note", "IP 1.2.3.4", "1.2.3.4 ip"},
       7,
       2},
      {"ip,10.0.0.1\n", {"ip 10.0.0.1"}, 1, 0},
      {"type,value\n", {}, 0, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    // The item is keyed by file name and the loop shares one database, so each case needs its own
    // name to keep its rows apart.
    const std::string name = "list" + std::to_string(i) + ".txt";
    auto stats = import(name, c.text);
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(iocs(stats->item_id), c.rows);
    EXPECT_EQ(stats->lines_seen, c.lines_seen);
    EXPECT_EQ(stats->inserted, c.rows.size());
    EXPECT_EQ(stats->skipped, c.skipped);
    // Again: nothing new, every pair skipped.
    auto again = import(name, c.text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->item_id, stats->item_id);
    EXPECT_EQ(again->inserted, 0u);
    EXPECT_EQ(again->skipped, again->lines_seen);
  }
}

// The item URL is built from the file name alone, with the blank and the dot turned into
// underscores, while the title keeps the name as written and the content holds the full path. All
// three timestamps are the time passed in.
TEST_F(IocFileImportTest, ItemRowAndNames) {
  auto stats = import("feed list.csv", "8.8.8.8\n");
  ASSERT_TRUE(stats);
  auto st = m_db.db().prepare(
      "SELECT source, source_url, item_url, title, author, ingested_at, published_at, first_seen_at, "
      "is_junk, "
      "content FROM items");
  ASSERT_TRUE(*st->step());
  const std::vector<std::string> want = {
      "IOC Import",
      "file://local",
      "iocs://import/feed_list_csv",
      "IOC Import: feed list.csv",
      "",
      k_now,
      k_now,
      k_now,
      "0",
      "Imported IOC file.\n\nfile: " + m_db.dir().file("feed list.csv").string() +
          "\nsource_url: file://local\n"};
  for (int c = 0; c < static_cast<int>(want.size()); ++c) {
    EXPECT_EQ(st->get_text(c), want[c]) << c;
  }
  // The same name in another folder is the same item.
  auto elsewhere = import("sub/feed list.csv", "9.9.9.9\n");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->item_id, stats->item_id);

  // A name that is not valid UTF-8 can't go into the URL or title, so "iocs" stands in for both.
  auto odd = import("\xFF\xFE.txt", "x\n");
  ASSERT_TRUE(odd);
  auto named = m_db.db().prepare("SELECT item_url, title FROM items WHERE id = ?1");
  named->bind(1, odd->item_id);
  ASSERT_TRUE(*named->step());
  EXPECT_EQ(named->get_text(0), "iocs://import/iocs");
  EXPECT_EQ(named->get_text(1), "IOC Import: iocs");
}

// The first line is a good address, yet the bad byte on the second refuses the whole file. The
// chain lists the outer step first and its cause after it. For a folder only the failure is
// checked, not its wording.
TEST_F(IocFileImportTest, UnreadableFileStoresNothing) {
  auto bytes = import("bad.txt", "1.2.3.4\n\xC3(\n");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().chain(),
            (std::vector<std::string>{"read IOC file: " + m_db.dir().file("bad.txt").string(),
                                      "stream did not contain valid UTF-8"}));
  auto folder = import_ioc_file(m_db.db(), m_db.dir().path(), "s", "u", k_now);
  ASSERT_FALSE(folder);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM items"), 0);
  EXPECT_FALSE(m_db.db().in_transaction());
}

}  // namespace
}  // namespace vt::offline_ingestion
