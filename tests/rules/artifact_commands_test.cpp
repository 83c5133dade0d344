/*
 * Exercises adding, listing and exporting rule artifacts against a test database, comparing rows,
 * printed text and error messages with exact expectations. Artifacts hang on an item that is found
 * by its URL. The listing is captured from standard output, while the export is read back from a
 * file in the temporary folder. The export fixture builds on the command fixture and so shares its
 * database and folder.
 */
#include "engine/rules/artifact_commands.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace vt::rules {
namespace {

// Has to match the URL of the item that the base fixture stores, because adding under an unknown
// URL fails with "Query returned no rows".
constexpr const char* k_url = "https://src.example/a";

class ArtifactCommandsTest : public test::OneItemTest {
 protected:
  // File and content are both optional here, so a test can pass both to see which wins, or neither
  // to reach the empty-content error.
  Result<void> add(const std::string& kind, const std::string& name, std::optional<std::string> file,
                   std::optional<std::string> content, const std::string& url = k_url) {
    return add_item_artifact(m_db.db(), url, kind, name, file, content);
  }
  // Returns the captured text on failure too, which lets a caller check the lines printed before
  // an error.
  std::string listing(const std::string& url, bool expect_ok = true) {
    ::testing::internal::CaptureStdout();
    Result<void> r = list_item_artifacts(m_db.db(), url);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.has_value(), expect_ok) << (r ? "" : r.error().message());
    return out;
  }
  // The condition is pasted into the SQL as it stands, so text values need their own single
  // quotes; the default "1" is true for each row and counts the whole table.
  int64_t count(const std::string& where = "1") {
    return m_db.scalar("SELECT COUNT(*) FROM artifacts WHERE " + where);
  }
  test::TempDir m_dir;
};

TEST_F(ArtifactCommandsTest, AddStoresFileOverContentAndNamesByKind) {
  auto file = m_dir.write("rule.yar", "rule FromFile { condition: true }\n");
  // The empty name is stored as the kind, "yara", and the file's text wins over the inline text.
  ASSERT_TRUE(add("yara", "", file.string(), std::string("inline text")));
  EXPECT_EQ(count("kind='yara' AND name='yara' AND content='rule FromFile { condition: true }\n'"), 1);
  // The same content again is a no-op that succeeds; under another kind it is a second row.
  ASSERT_TRUE(add("yara", "other name", file.string(), std::nullopt));
  ASSERT_TRUE(add("other", "notes", std::nullopt, std::string("  kept as given  ")));
  EXPECT_EQ(count(), 2);
  // The outer spaces survive: blank text is refused, but accepted text is not trimmed.
  EXPECT_EQ(count("kind='other' AND name='notes' AND content='  kept as given  '"), 1);
}

TEST_F(ArtifactCommandsTest, AddRefusesWithClearErrorsAndStoresNothing) {
  auto blank = m_dir.write("blank.txt", " \n\n\t ");
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so reading this file as text has to fail.
  auto binary = m_dir.write("rules.yarc", std::string("\x01\xff\xfe", 3));
  // The chain lists the expected messages from the outermost context down to the root cause, such
  // as "reading file ..." followed by the system's own text.
  struct Case {
    const char* what;
    std::string kind;
    std::string url;
    std::optional<std::string> file;
    std::optional<std::string> content;
    std::vector<std::string> chain;
  };
  const std::string empty = "artifact content is empty; provide --file or --content";
  // The row with the unknown item also names a missing file. Its chain holds just the lookup
  // error, which proves the order of the two checks.
  const std::vector<Case> cases = {
      {"blank inline content", "sigma", k_url, std::nullopt, std::string(" \n \n"), {empty}},
      {"no content at all", "sigma", k_url, std::nullopt, std::nullopt, {empty}},
      {"blank file", "sigma", k_url, blank.string(), std::nullopt, {empty}},
      {"file not UTF-8",
       "yara",
       k_url,
       binary.string(),
       std::nullopt,
       {"reading file " + binary.string(), "stream did not contain valid UTF-8"}},
      {"file is a folder",
       "yara",
       k_url,
       m_dir.path().string(),
       std::nullopt,
       {"reading file " + m_dir.path().string(), "Is a directory (os error 21)"}},
      {"missing file",
       "yara",
       k_url,
       "/no/such/rule.yar",
       std::nullopt,
       {"reading file /no/such/rule.yar", "No such file or directory (os error 2)"}},
      {"no such item, checked before the file is read",
       "yara",
       "https://src.example/none",
       "/no/such/rule.yar",
       std::nullopt,
       {"Query returned no rows"}},
      {"unknown kind",
       "yar",
       k_url,
       std::nullopt,
       std::string("rule X { condition: true }"),
       {"unknown artifact kind 'yar' (one of: yara, sigma, snort, suricata, kql, splunk, other)"}},
  };
  for (const Case& c : cases) {
    auto r = add(c.kind, "n", c.file, c.content, c.url);
    // Has to be a fatal check, since the next line reads the error and a successful result has
    // none.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().chain(), c.chain) << c.what;
  }
  // One count after the loop covers the whole table of cases, because a row stored by an earlier
  // case would still be there.
  EXPECT_EQ(count(), 0);
}

TEST_F(ArtifactCommandsTest, ListShowsKindNameAndByteSizeInOrder) {
  // The rows go in out of order, yara before sigma and b_rule before a_rule, so the expected text
  // proves sorting by kind and then by name.
  ASSERT_TRUE(add("yara", "b_rule", std::nullopt, std::string("rule b")));
  ASSERT_TRUE(add("sigma", "Größe", std::nullopt, std::string("title: Größe")));  // 12 characters, 14 bytes
  ASSERT_TRUE(add("yara", "a_rule", std::nullopt, std::string("rule a {}")));
  EXPECT_EQ(listing(k_url),
            "Artifacts for https://src.example/a\n"
            " - sigma: Größe (14 bytes)\n"
            " - yara: a_rule (9 bytes)\n"
            " - yara: b_rule (6 bytes)\n");
  // An unknown item is no error for the listing: it prints the heading alone, whereas adding to
  // the same URL fails.
  EXPECT_EQ(listing("https://src.example/none"), "Artifacts for https://src.example/none\n");
  // A row without a name (none of our writers stores one) ends the listing with an error,
  // after the lines before it (a NULL name sorts first within its kind).
  ASSERT_TRUE(m_db.db().exec("UPDATE artifacts SET name=NULL WHERE name='b_rule'"));
  // The unnamed row now sorts ahead of a_rule, so the listing stops before a_rule as well and just
  // the sigma line remains.
  EXPECT_EQ(listing(k_url, false), "Artifacts for https://src.example/a\n - sigma: Größe (14 bytes)\n");
}

class ArtifactExportTest : public ArtifactCommandsTest {
 protected:
  // An item published `age` ago ("-3 days"), or without a publication time when empty.
  int64_t item(const std::string& url, const std::string& age, std::optional<int> junk = 0) {
    // first_seen_at is fixed at two hours ago, which gives an item without a publication time a
    // known place in the order. The quotes in the title make the export escape them.
    auto st = m_db.db().prepare(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, is_junk) VALUES "
        "('Src', 'https://src.example/', ?1, 'T \"q\"', CASE WHEN ?2 = '' THEN NULL ELSE "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', ?2) END, strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', "
        "'-2 hours'), ?3)");
    EXPECT_TRUE(st && st->bind(1, url).bind(2, age).bind(3, junk).run());
    // Read before the artifact is inserted, because that insert would replace the last row id with
    // its own.
    int64_t id = m_db.db().last_insert_rowid();
    auto a =
        m_db.db().prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, 'yara', ?2, ?3)");
    // The quotes, newline and tab must come out escaped; a raw newline would split the record and
    // break the line-by-line reading in exported().
    EXPECT_TRUE(a && a->bind(1, id).bind(2, "r_" + url).bind(3, "rule \"" + url + "\"\n\t{}").run());
    return id;
  }
  // The item URLs of the exported lines, in file order, each line checked to be compact JSON
  // with the seven members in name order.
  std::vector<std::string> exported(int64_t days, bool junk, int64_t limit) {
    auto out = m_dir.file("out.ndjson");
    auto r = export_artifacts_ndjson(m_db.db(), "yara", out.string(), days, junk, limit);
    // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    std::vector<std::string> urls;
    std::istringstream in(test::read_text(out));
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      // The parsed object keeps its keys sorted and dump() adds no spaces, so equality proves both
      // member order and compact form. The key list below is sorted by the parser and proves just
      // which members exist.
      EXPECT_EQ(j.dump(), line);
      std::vector<std::string> keys;
      for (auto it = j.begin(); it != j.end(); ++it) {
        keys.push_back(it.key());
        EXPECT_TRUE(it.value().is_string()) << line;
      }
      EXPECT_EQ(keys, (std::vector<std::string>{"content", "item_url", "kind", "name", "published_at",
                                                "source", "title"}));
      urls.push_back(j["item_url"]);
    }
    return urls;
  }
};

TEST_F(ArtifactExportTest, NewestFirstWithDayWindowJunkAndLimit) {
  item("u:new", "-1 hours");
  item("u:old", "-3 days");
  item("u:unpublished", "");  // first seen two hours ago
  item("u:junk", "-30 minutes", 1);
  item("u:null-junk", "-10 minutes", std::nullopt);
  using V = std::vector<std::string>;
  // Zero days means no time window. The unpublished item is placed by its first-seen time, two
  // hours ago, between one hour and three days; junk flags of 1 and NULL are both left out.
  EXPECT_EQ(exported(0, false, 100000), (V{"u:new", "u:unpublished", "u:old"}));
  // Negative days and a negative limit both act as no bound.
  EXPECT_EQ(exported(-5, false, -1), (V{"u:new", "u:unpublished", "u:old"}));
  // A one-day window drops u:old, which is three days old, and measures u:unpublished by its
  // first-seen time.
  EXPECT_EQ(exported(1, false, 100000), (V{"u:new", "u:unpublished"}));
  EXPECT_EQ(exported(1, true, 100000), (V{"u:null-junk", "u:junk", "u:new", "u:unpublished"}));
  // The limit applies after sorting: of the five items, those aged 10 and 30 minutes are kept.
  EXPECT_EQ(exported(0, true, 2), (V{"u:null-junk", "u:junk"}));
}

TEST_F(ArtifactExportTest, RecordValuesAndEmptyTexts) {
  // SQLite does not interpret backslashes in literals, so the stored text is a, backslash, b,
  // newline, "c" in quotes and the byte 0x01.
  auto st = m_db.db().prepare(
      "INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, 'yara', 'é \"n\"', "
      "'a\\b\n\"c\"\x01')");
  ASSERT_TRUE(st && st->bind(1, m_item).run());
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET title=NULL, published_at=NULL"));
  auto out = m_dir.file("one.ndjson");
  ASSERT_TRUE(export_artifacts_ndjson(m_db.db(), "yara", out.string(), 0, false, 10));
  EXPECT_EQ(
      test::read_text(out),
      "{\"content\":\"a\\\\b\\n\\\"c\\\"\\u0001\",\"item_url\":\"https://src.example/a\",\"kind\":\"yara\","
      "\"name\":\"é \\\"n\\\"\",\"published_at\":\"\",\"source\":\"src\",\"title\":\"\"}\n");
}

TEST_F(ArtifactExportTest, EmptyKindErrorsAndPartialFile) {
  auto out = m_dir.write("prev.ndjson", "old content\n");
  // An export that finds nothing still succeeds and replaces the old content of the file.
  ASSERT_TRUE(export_artifacts_ndjson(m_db.db(), "sigma", out.string(), 0, false, 10));
  EXPECT_EQ(test::read_text(out), "") << "a kind without artifacts leaves an empty file";

  // The export does not create missing parent folders; the system's error is passed on.
  auto r =
      export_artifacts_ndjson(m_db.db(), "yara", m_dir.file("no/folder/x.ndjson").string(), 0, false, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  // Kinds are matched with case, so "YARA" is unknown although "yara" is listed.
  auto kind = export_artifacts_ndjson(m_db.db(), "YARA", out.string(), 0, false, 10);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message(),
            "unknown artifact kind 'YARA' (one of: yara, sigma, snort, suricata, kql, splunk, other)");

  // A row without a name ends the export; the records before it stay in the file.
  item("u:1", "-1 hours");
  item("u:2", "-2 hours");
  // u:2 is the older item, so newest-first order writes u:1 before the export reaches the NULL
  // name.
  ASSERT_TRUE(m_db.db().exec("UPDATE artifacts SET name=NULL WHERE name='r_u:2'"));
  auto partial = export_artifacts_ndjson(m_db.db(), "yara", out.string(), 0, false, 10);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message(), "column 1 (name) is NULL where text is required");
  EXPECT_NE(test::read_text(out).find("\"item_url\":\"u:1\""), std::string::npos);
}

}  // namespace
}  // namespace vt::rules
