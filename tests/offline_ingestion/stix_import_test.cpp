/*
 * Imports STIX bundles from files and checks what lands in the database: one item per bundle, the
 * IOCs found in indicator patterns, and tags made from the other objects. The fixture writes the
 * text to a temporary folder, runs import_stix_bundle and reads tables back as joined text. A
 * large shared bundle drives both the full success test and the rollback test, while smaller ones
 * cover how items and tags are identified. Failed imports must leave no rows and no open
 * transaction.
 */
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::offline_ingestion {
namespace {

// The half second is there to show that the time is stored as the text given, not reformatted.
const std::string k_now = "2024-05-01T10:00:00.5+00:00";

// Each TEST_F gets a fresh fixture and with it a fresh database, so row counts can be compared
// with exact numbers; several imports in one test add up.
class StixImportTest : public testing::Test {
 protected:
  Result<StixImportStats> import(const std::string& name, const std::string& text) {
    return import_stix_bundle(m_db.db(), m_db.dir().write(name, text), "STIX Import", "file://local", k_now);
  }
  // One text per row, columns joined with "|".
  std::vector<std::string> rows(const std::string& sql) {
    auto st = m_db.db().prepare(sql);
    // A statement that fails to prepare is reported and then skips the loop, so a typo in the SQL
    // gives a failed test with an empty result instead of reading from a missing statement.
    EXPECT_TRUE(st) << sql;
    std::vector<std::string> out;
    while (st && *st->step()) {
      std::string row;
      for (int c = 0; c < st->column_count(); ++c) {
        row += (c ? "|" : "") + st->get_text(c);
      }
      out.push_back(row);
    }
    return out;
  }
  test::TestDb m_db;
};

// The raw string is broken in two only to splice in the hash: "AB" and 62 zeros make the 64 digits
// of a SHA-256. Many entries are near misses that must leave no trace, such as the capitalised
// "Indicator", the blank malware name, the lower-case "t1003" and the mobile ATT&CK reference.
const std::string k_bundle = R"({"type": "bundle", "id": "bundle--5d0092c5", "objects": [
  {"type": "indicator", "pattern": "[ipv4-addr:value = '198.51.100.7'] OR [ipv4-addr:value = '203.0.113.0/24']"},
  {"type": "indicator", "pattern": "[file:hashes.'SHA-256' = 'AB)" +
                             std::string(62, '0') + R"('] AND [domain-name:value = 'c2.evil.example']"},
  {"type": "indicator", "pattern": "[ipv4-addr:value = '198.51.100.7']"},
  {"type": "indicator"},
  {"type": "Indicator", "pattern": "[ipv4-addr:value = '192.0.2.1']"},
  {"type": "malware", "name": " Emotet "},
  {"type": "intrusion-set", "name": "Emotet"},
  {"type": "intrusion-set", "name": "APT28"},
  {"type": "malware", "name": "   "},
  {"type": "tool", "name": " "},
  {"type": "campaign", "name": "Op X"},
  {"type": "vulnerability", "name": "cve-2024-3094"},
  {"type": "vulnerability", "name": " CVE-2021-44228"},
  {"type": "vulnerability", "name": "Log4Shell"},
  {"type": "attack-pattern", "external_references": [
    {"source_name": "MITRE-ATTACK", "external_id": "T1059.001"},
    {"source_name": "mitre-attack", "external_id": "t1003"},
    {"source_name": "mitre-mobile-attack", "external_id": "T1406"},
    {"source_name": "mitre-attack", "external_id": "TA0002"}]},
  {"type": "threat-actor", "name": "Actor"}, {"type": "report", "name": "R"}, {"type": "identity", "name": "I"},
  {"type": "relationship"}, {"type": "observed-data"}
]})";

// Four indicators are seen because the one without a pattern counts and "Indicator" does not.
// Their patterns give four distinct values: two addresses, a domain and a hash. The CVE named by a
// vulnerability is stored as a fifth IOC but is not part of iocs_inserted.
TEST_F(StixImportTest, IndicatorsTagsAndCvesInOneItem) {
  auto stats = import("b 1.json", k_bundle);
  ASSERT_TRUE(stats) << stats.error().message();
  EXPECT_EQ(stats->indicators_seen, 4u);
  EXPECT_EQ(stats->iocs_inserted, 4u);  // the repeated ip counts once
  // Emotet twice (malware, actor) is one tag; "tool:" stays, the blank malware does not.
  EXPECT_EQ(stats->tags_linked, 9u);
  EXPECT_EQ(
      rows(
          "SELECT id, source, source_url, item_url, title, author, ingested_at, published_at, first_seen_at, "
          "is_junk, bookmarked, country, confidence, summary FROM items"),
      std::vector<std::string>{std::to_string(stats->item_id) +
                               "|STIX Import|file://local|stix://bundle/bundle--5d0092c5|STIX Import: b "
                               "1.json||" +
                               k_now + "|" + k_now + "|" + k_now + "|0|0|||"});
  EXPECT_EQ(rows("SELECT content FROM items"),
            std::vector<std::string>{"Imported STIX bundle.\n\nbundle_id: bundle--5d0092c5\nfile: " +
                                     m_db.dir().file("b 1.json").string() + "\n"});
  // Values keep their case here, unlike in the import of plain lists. The domain comes before the
  // hash although the pattern names the hash first, so ids do not follow the order within a
  // pattern.
  EXPECT_EQ(rows("SELECT type, value, first_seen_at = ingested_at AND ingested_at = '" + k_now +
                 "' FROM iocs ORDER BY id"),
            (std::vector<std::string>{"ip|198.51.100.7|1", "ip|203.0.113.0/24|1", "domain|c2.evil.example|1",
                                      "sha256|AB" + std::string(62, '0') + "|1", "cve|cve-2024-3094|1"}));
  // Only a vulnerability name that starts with the CVE prefix before trimming becomes a cve tag; "
  // CVE-2021-44228" has a leading blank and ends up as a trimmed "vuln:" tag. The source name of a
  // reference matches in either case, its id does not. Emotet keeps the kind of its first
  // appearance, malware. The threat-actor, report and identity objects give no tag.
  EXPECT_EQ(
      rows("SELECT t.kind, t.name FROM tags t JOIN item_tags l ON l.tag_id = t.id ORDER BY t.kind, t.name"),
      (std::vector<std::string>{"actor|APT28", "custom|T1059.001", "custom|TA0002", "custom|campaign:Op X",
                                "custom|tool:", "custom|vuln:CVE-2021-44228", "custom|vuln:Log4Shell",
                                "cve|cve-2024-3094", "malware|Emotet"}));

  // Again: the same item, nothing new, the counts of what was seen.
  auto again = import("b 1.json", k_bundle);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->item_id, stats->item_id);
  EXPECT_EQ(again->indicators_seen, 4u);
  EXPECT_EQ(again->iocs_inserted, 0u);
  EXPECT_EQ(again->tags_linked, 0u);
  // Four values from patterns plus the CVE, unchanged by the second import.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 5);
}

// The bundle id, not the file name, decides which item an import lands on. New tags are still
// added to an item that already exists.
TEST_F(StixImportTest, ItemIdentityAndNames) {
  // A second file with the same bundle id lands on the first item, which keeps its texts.
  auto first = import("first.json", R"({"type": "bundle", "id": "bundle--same"})");
  auto second = import("second.json", R"({"type": "bundle", "id": "bundle--same", "objects": [
    {"type": "malware", "name": "Qakbot"}]})");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->item_id, second->item_id);
  EXPECT_EQ(second->tags_linked, 1u);
  EXPECT_EQ(rows("SELECT title FROM items"), std::vector<std::string>{"STIX Import: first.json"});

  // Without an id the item is keyed by the sanitised path; an empty id by nothing at all.
  auto no_id = import("b 1.v2.json", R"(["bundle", null, []])");
  auto empty_id = import("e.json", R"({"type": "bundle", "id": ""})");
  ASSERT_TRUE(no_id && empty_id);
  const std::string path = m_db.dir().file("b 1.v2.json").string();
  // The temporary path differs from run to run, so the expected URL is computed with
  // sanitize_identifier, which has its own test below.
  EXPECT_EQ(rows("SELECT item_url FROM items WHERE id = " + std::to_string(no_id->item_id)),
            std::vector<std::string>{"stix://bundle/" + sanitize_identifier("bundle:" + path)});
  EXPECT_EQ(rows("SELECT item_url FROM items WHERE id = " + std::to_string(empty_id->item_id)),
            std::vector<std::string>{"stix://bundle/"});
  // Only the URL is sanitised; the content keeps the path as it is, blank and dots included.
  EXPECT_NE(rows("SELECT content FROM items WHERE id = " + std::to_string(no_id->item_id))
                .at(0)
                .find("bundle_id: bundle:" + path + "\n"),
            std::string::npos);

  // A file name that is not UTF-8 gives the title "STIX Import: bundle.json".
  auto odd = import("b\xFF.json", R"({"type": "bundle", "id": "odd"})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(rows("SELECT title FROM items WHERE item_url = 'stix://bundle/odd'"),
            std::vector<std::string>{"STIX Import: bundle.json"});
}

// Replacement goes by character, not by byte: the third input is ten bytes long in UTF-8 but four
// characters, and gives four underscores.
TEST(SanitizeIdentifier, KeepsAsciiLettersDigitsDashAndColon) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bundle--0f3a:B-9", "bundle--0f3a:B-9"},
      {"bundle:C:\\data\\b 1.json", "bundle:C:_data_b_1_json"},
      {"ü€😀/", "____"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(sanitize_identifier(in), out) << in;
  }
}

// Tags are found by name alone. An intrusion-set would normally create an actor tag, but the
// existing row is reused with its kind, and the new link still counts in tags_linked.
TEST_F(StixImportTest, ExistingTagKeepsItsKind) {
  ASSERT_TRUE(m_db.db().exec("INSERT INTO tags(name, kind) VALUES ('Lazarus', 'custom')"));
  auto stats =
      import("t.json", R"({"type": "bundle", "objects": [{"type": "intrusion-set", "name": "Lazarus"}]})");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->tags_linked, 1u);
  EXPECT_EQ(rows("SELECT kind FROM tags WHERE name = 'Lazarus'"), std::vector<std::string>{"custom"});
}

TEST_F(StixImportTest, FailuresStoreNothing) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> chain;
  };
  // The chain shows which step refused: reading the file, parsing the JSON, or the type check,
  // which stands alone without a cause. The check is exact, so neither a capital nor a trailing
  // blank passes. In "late.json" a usable malware entry comes before the bad id and must not be
  // stored either.
  const std::vector<Case> cases = {
      {"not.json",
       "not json",
       {"parse STIX JSON",
        "parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: "
        "'no'"}},
      {"capital.json",
       R"({"type": "Bundle", "objects": [{"type": "malware", "name": "M"}]})",
       {"Not a STIX bundle (type != bundle)"}},
      {"blank.json", R"({"type": "bundle ", "objects": []})", {"Not a STIX bundle (type != bundle)"}},
      {"late.json",
       R"({"objects": [{"type": "malware", "name": "M"}], "type": "bundle", "id": 1})",
       {"parse STIX JSON", "invalid type: integer `1`, expected a string"}},
      {"bytes.json",
       "{\"type\": \"bundle\", \"id\": \"\xC3\"}",
       {"read STIX file: " + m_db.dir().file("bytes.json").string(), "stream did not contain valid UTF-8"}},
  };
  for (const Case& c : cases) {
    auto stats = import(c.name, c.text);
    ASSERT_FALSE(stats) << c.name;
    EXPECT_EQ(stats.error().chain(), c.chain) << c.name;
  }
  // Only the outer message is compared, since the cause below it comes from the system.
  auto missing = import_stix_bundle(m_db.db(), m_db.dir().file("none.json"), "s", "u", k_now);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "read STIX file: " + m_db.dir().file("none.json").string());

  // A database error half-way rolls the item and its indicators back.
  ASSERT_TRUE(m_db.db().exec(
      "CREATE TRIGGER no_tags BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'no tags'); END"));
  // The same bundle imports cleanly in the test above, so the trigger is the one thing that can
  // stop it. It fires at the first new tag.
  auto refused = import("ok.json", k_bundle);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "no tags");
  EXPECT_FALSE(m_db.db().in_transaction());
  // Counts can't be negative, so a sum of zero means all three tables are empty. That also covers
  // the refused files from the loop, which used the same database.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM items") + m_db.scalar("SELECT COUNT(*) FROM iocs") +
                m_db.scalar("SELECT COUNT(*) FROM item_tags"),
            0);
}

}  // namespace
}  // namespace vt::offline_ingestion
