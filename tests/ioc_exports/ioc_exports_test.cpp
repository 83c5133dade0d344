/*
 * Exercises the STIX and CSV exports of stored indicators from database rows to finished files.
 * The fixture inserts indicators with optional enrichment, runs the STIX export, and checks the
 * bundle before a test looks at it. The STIX tests cover which rows are chosen and in what order,
 * then patterns, labels, confidence and file form. The CSV tests cover the full, unfiltered table.
 * Insertion order matters throughout the STIX tests, because that export lists the newest row
 * first.
 */
#include "engine/exports/ioc_exports.hpp"
#include "tests/ioc_exports/python_csv.hpp"
#include "tests/support/stix_check.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace vt::exports {
namespace {

using nlohmann::json;

// Tests add rows with ioc(), then call stix() for a checked, parsed bundle or stix_text() for the
// exact file text. Both run the export anew, so rows must be inserted beforehand.
class IocExportTest : public test::OneItemTest {
 protected:
  // An indicator of the item, with an enrichment row when `hits` or `score` is given.
  void ioc(const std::string& type, const std::string& value, std::optional<int64_t> hits,
           std::optional<int64_t> score = std::nullopt,
           std::optional<std::string> first_seen_at = std::nullopt,
           std::optional<std::string> enrichment_first_seen = std::nullopt, int64_t item = 0) {
    // An item of 0 stands for the fixture's own item. A failed assertion here ends only this
    // helper, not the test that called it.
    auto st =
        m_db.db().prepare("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(
        st &&
        st->bind(1, item == 0 ? m_item : item).bind(2, type).bind(3, value).bind(4, first_seen_at).run());
    // With none of the three given no enrichment row exists at all, which is a different case from
    // a row whose hits are null.
    if (hits || score || enrichment_first_seen) {
      // Enrichment belongs to the value and not to the item, so giving the same indicator again
      // replaces the row instead of failing.
      auto e = m_db.db().prepare(
          "INSERT OR REPLACE INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score, first_seen) VALUES "
          "(?1, ?2, ?3, ?4, ?5)");
      ASSERT_TRUE(
          e &&
          e->bind(1, value).bind(2, type).bind(3, hits).bind(4, score).bind(5, enrichment_first_seen).run());
    }
  }
  // Runs the STIX export and gives the file's text.
  std::string stix_text(const std::string& name = "iocs_stix.json") {
    auto path = m_dir.file(name);
    ::testing::internal::CaptureStdout();
    auto r = export_iocs_stix(m_db.db(), path.string());
    // Output is restored before the check below, so a failure message is not swallowed by the
    // capture.
    m_printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return test::read_text(path);
  }
  json stix() {
    json bundle = json::parse(stix_text());
    // Each problem becomes a failure of its own, and the bundle is still returned so the test's
    // own checks run too.
    for (const std::string& problem : test::stix_bundle_problems(bundle)) {
      ADD_FAILURE() << problem;
    }
    return bundle;
  }
  test::TempDir m_dir;
  // What the latest stix_text() call printed; each call overwrites it.
  std::string m_printed;
};

// Only rows with more than two hits qualify, and a missing enrichment row or null hits count as
// not qualifying, whatever the score.
TEST_F(IocExportTest, StixTakesTheNewest70WithMoreThanTwoHits) {
  ioc("domain", "no-enrichment.example", std::nullopt);
  ioc("domain", "two-hits.example", 2);
  ioc("domain", "null-hits.example", std::nullopt, 40);
  // The 71 rows end in .0 to .70, one more than the limit. Newest first, .70 is at index 0 and .1
  // at index 69, which leaves out .0.
  for (int i = 0; i < 71; ++i) {
    ioc("ip", "192.0.2." + std::to_string(i), 3);
  }
  // The newest row of all, but too weak. If the limit were applied before the filter, it would use
  // up one of the 70 places.
  ioc("domain", "later-but-weak.example", 1);
  json bundle = stix();
  ASSERT_EQ(bundle["objects"].size(), 70u);
  EXPECT_EQ(bundle["objects"][0]["name"], "IOC ip: 192.0.2.70");
  EXPECT_EQ(bundle["objects"][69]["name"], "IOC ip: 192.0.2.1") << "the oldest qualifying row is left out";
  std::set<std::string> ids;
  for (const json& o : bundle["objects"]) {
    // Gathered in a set, so a repeated id would make the final size smaller than 70.
    ids.insert(o["id"].get<std::string>());
    EXPECT_EQ(o["created"], o["modified"]);
    EXPECT_EQ(o["created"], o["valid_from"]);
    EXPECT_TRUE(test::is_stix_timestamp(o["created"].get<std::string>(), true)) << o["created"];
  }
  EXPECT_EQ(ids.size(), 70u);
}

TEST_F(IocExportTest, StixPatternsAndLabelsByType) {
  struct Case {
    std::string type;
    std::string value;
    std::string path;
    std::string pattern_value;  // the value the pattern compares with
    std::vector<std::string> labels;
  };
  // Address rows pick the IPv4 or IPv6 path from the value. Hashes are lowercased in the pattern
  // only, and quotes and backslashes are escaped for every type, which is why a sha1 that is not
  // hex is included.
  const std::vector<Case> cases = {
      {"ip", "192.0.2.1", "ipv4-addr:value", "192.0.2.1", {"malicious-activity"}},
      {"ip", "2001:db8::1", "ipv6-addr:value", "2001:db8::1", {"malicious-activity"}},
      {"domain", "c2.example", "domain-name:value", "c2.example", {"malicious-activity", "c2"}},
      {"url",
       R"(http://x.example/it's\here)",
       "url:value",
       R"(http://x.example/it's\here)",
       {"malicious-activity", "c2"}},
      {"md5",
       "D41D8CD98F00B204E9800998ECF8427E",
       "file:hashes.'MD5'",
       "d41d8cd98f00b204e9800998ecf8427e",
       {"malware"}},
      {"sha1",
       "ABC' OR '1",
       "file:hashes.'SHA-1'",
       "abc' or '1",
       {"malware"}},  // typed, not hex: escaped too
      {"sha256", std::string(64, 'F'), "file:hashes.'SHA-256'", std::string(64, 'f'), {"malware"}},
      {"email", "ops@corp.example", "email-addr:value", "ops@corp.example", {"phishing"}},
      {"cve", "CVE-2024-3094", "vulnerability:name", "CVE-2024-3094", {"vulnerability"}},
  };
  ioc("asn", "AS64496", 50);  // no pattern for this type: no object
  // Three hits is the lowest number that qualifies.
  for (const Case& c : cases) {
    ioc(c.type, c.value, 3);
  }
  json objects = stix()["objects"];
  // Equal sizes also prove that the asn row was left out, although its 50 hits qualify.
  ASSERT_EQ(objects.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[cases.size() - 1 - i];  // newest first
    const json& o = objects[i];
    SCOPED_TRACE(c.value);
    EXPECT_EQ(o["name"], "IOC " + c.type + ": " + c.value) << "the name keeps the stored value";
    EXPECT_EQ(o["labels"].get<std::vector<std::string>>(), c.labels);
    // The pattern is parsed back, so the comparison is with the unescaped value and breaks if
    // escaping and parsing do not match up.
    auto parsed = test::parse_comparison_pattern(o["pattern"].get<std::string>());
    ASSERT_TRUE(parsed) << o["pattern"];
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->value, c.pattern_value);
  }
  // Pins the escaped text itself: with nine cases newest first, index 5 is cases[3], the URL,
  // whose quote and backslash each gain a backslash.
  EXPECT_EQ(objects[5]["pattern"], R"([url:value = 'http://x.example/it\'s\\here'])");
}

TEST_F(IocExportTest, StixConfidenceDescriptionAndFirstSeen) {
  struct Case {
    int64_t hits;
    std::optional<int64_t> score;
    int64_t confidence;
    std::string description;
  };
  // The rows sit on both edges of each band of hits: 3 and 4 give 30, 5 and 9 give 60, 10 and 19
  // give 80, and 20 gives 100. A null score drops its part of the description together with the
  // separator.
  const std::vector<Case> cases = {
      {3, std::nullopt, 30, "VT hits: 3"},           {4, 20, 30, "VT score: 20 | VT hits: 4"},
      {5, std::nullopt, 60, "VT hits: 5"},           {9, 45, 60, "VT score: 45 | VT hits: 9"},
      {10, 50, 80, "VT score: 50 | VT hits: 10"},    {19, 95, 80, "VT score: 95 | VT hits: 19"},
      {20, 100, 100, "VT score: 100 | VT hits: 20"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ioc("domain", "d" + std::to_string(i) + ".example", cases[i].hits, cases[i].score);
  }
  // Added after the table, so these two come first in the export: seen-stored at index 0 and
  // seen-both at index 1.
  ioc("domain", "seen-both.example", 3, std::nullopt, "2024-01-01T00:00:00+00:00", "2023-06-01");
  ioc("domain", "seen-stored.example", 3, std::nullopt, "2024-01-01T00:00:00+00:00");
  json objects = stix()["objects"];
  ASSERT_EQ(objects.size(), cases.size() + 2);
  EXPECT_EQ(objects[0]["first_seen"], "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(objects[1]["first_seen"], "2023-06-01") << "the enrichment's first_seen comes first";
  for (size_t i = 0; i < cases.size(); ++i) {
    // Counts from the end, past the two extra rows: with nine objects, i = 0 is objects[8].
    const json& o = objects[objects.size() - 1 - i];
    EXPECT_EQ(o["confidence"], cases[i].confidence) << cases[i].hits;
    EXPECT_EQ(o["description"], cases[i].description);
    EXPECT_FALSE(o.contains("first_seen")) << "no first-seen text: the property is left out, never null";
  }
  // The arguments are score, hits, ANY.RUN tags and Hybrid tags. Null parts are skipped, and so is
  // an empty tag string.
  EXPECT_EQ(build_indicator_description(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "");
  EXPECT_EQ(build_indicator_description(1, 2, std::string("a,b"), std::string("")),
            "VT score: 1 | VT hits: 2 | ANY.RUN tags: a,b");
  EXPECT_EQ(build_indicator_description(std::nullopt, std::nullopt, std::nullopt, std::string("h")),
            "Hybrid tags: h");
}

TEST_F(IocExportTest, StixFileFormFoldersAndEmptyBundle) {
  // None of these folders exist yet, so the export has to create them, and it writes a file even
  // with no indicators.
  std::string empty = stix_text("made/for/it/iocs_stix.json");
  EXPECT_EQ(m_printed,
            "[+] Exported STIX 2.1 bundle: " + m_dir.file("made/for/it/iocs_stix.json").string() + "\n");
  json bundle = json::parse(empty);
  EXPECT_TRUE(test::stix_bundle_problems(bundle).empty());
  EXPECT_FALSE(bundle.contains("objects")) << "STIX has no empty lists: no indicators, no objects property";

  // The second export goes to the same path and must replace the empty bundle. Seven hits fall in
  // the band that gives 60.
  ioc("url", "http://ü.example/ä", 7);
  std::string text = stix_text("made/for/it/iocs_stix.json");
  // The 39 characters end just before the part of the id that this test does not fix.
  EXPECT_EQ(text.substr(0, 39), "{\n  \"type\": \"bundle\",\n  \"id\": \"bundle--");
  EXPECT_NE(text.find("\",\n  \"objects\": [\n    {\n      \"confidence\": 60,\n      \"created\": \""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"name\": \"IOC url: http://ü.example/ä\""), std::string::npos) << "UTF-8 as it is";
  EXPECT_EQ(text.back(), '}') << "no line feed after the closing brace";
}

TEST_F(IocExportTest, StixDatabaseErrorWritesNoFile) {
  // Makes the export's query fail while the connection itself stays usable.
  ASSERT_TRUE(m_db.db().exec("DROP TABLE ioc_enrichment"));
  auto path = m_dir.file("sub/iocs_stix.json");
  auto r = export_iocs_stix(m_db.db(), path.string());
  ASSERT_FALSE(r);
  // Even the folder is absent, so the rows must be read before anything is created on disk.
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

// Unlike the STIX export there is no threshold on hits: rows with few, zero or no hits are all
// written.
TEST_F(IocExportTest, CsvHoldsEveryIndicatorByTypeAndValue) {
  const int64_t other = m_db.add_item("https://src.example/b");
  ioc("url", "http://x.example/a,b?q=\"1\"", 4, 20, "2024-02-01T00:00:00+00:00", "2024-01-15");
  ioc("ip", "192.0.2.9", std::nullopt, std::nullopt, "2024-03-01T00:00:00+00:00");
  ioc("domain", "b.example", std::nullopt);
  ioc("domain", "B.example", std::nullopt);
  // Adds a second row for the value and the enrichment both rows share, so the b.example stored
  // earlier without any shows 0 and 0 as well.
  ioc("domain", "b.example", 0, 0, std::nullopt, std::nullopt, other);  // same value, other item
  ioc("email", "line\nbreak@x.example", std::nullopt);
  // Fills the columns that ioc() does not set.
  ASSERT_TRUE(
      m_db.db().exec("UPDATE ioc_enrichment SET anyrun_tags='t1,t2', hybrid_tags='h', "
                     "last_seen='2024-04-01' WHERE ioc LIKE 'http%'"));
  auto path = m_dir.file("iocs.csv");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(export_iocs_csv(m_db.db(), path.string()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[+] Exported IOC CSV: " + path.string() + "\n");
  using Row = std::vector<std::string>;
  // Sorting is by type and then value, with capitals first, so B.example precedes b.example. A
  // zero is written as 0 and a null as an empty field. The first_seen of the url row comes from
  // its enrichment, while the ip row, having none, falls back to the stored time.
  const std::vector<Row> expected = {
      {"type", "value", "vt_score", "vt_hits", "anyrun_tags", "hybrid_tags", "first_seen", "last_seen"},
      {"domain", "B.example", "", "", "", "", "", ""},
      {"domain", "b.example", "0", "0", "", "", "", ""},
      {"domain", "b.example", "0", "0", "", "", "", ""},
      {"email", "line\nbreak@x.example", "", "", "", "", "", ""},
      {"ip", "192.0.2.9", "", "", "", "", "2024-03-01T00:00:00+00:00", ""},
      {"url", "http://x.example/a,b?q=\"1\"", "20", "4", "t1,t2", "h", "2024-01-15", "2024-04-01"},
  };
  EXPECT_EQ(test::python_csv_rows(path), expected);
  // Python's reader hides the quoting, so the raw text is checked as well: empty fields are bare
  // commas and inner quotes are doubled.
  std::string text = test::read_text(path);
  const std::string head =
      "type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen\ndomain,B.example,,,,,,\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\"http://x.example/a,b?q=\"\"1\"\"\""), std::string::npos) << text;
}

// An empty table still gives the header line. A missing folder is an error here, whereas the STIX
// export creates it.
TEST_F(IocExportTest, CsvEmptyTableAndMissingFolder) {
  auto path = m_dir.file("iocs.csv");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(export_iocs_csv(m_db.db(), path.string()));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::read_text(path),
            "type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen\n");
  auto missing = export_iocs_csv(m_db.db(), m_dir.file("none/iocs.csv").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vt::exports
