// The offline imports, retention and the CSV exports as a user runs them: their lines, exit
// statuses, files (read back by Python's csv module) and rows (read back by sqlite3).
#include "tests/cli_binary/workspace.hpp"
#include "tests/ioc_exports/python_csv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vt::test {
namespace {

// The first indicator holds three values and the second two, while the email address gives none:
// three indicators seen, five values inserted. The vulnerability adds a sixth row to iocs that
// this count leaves out, and it is also a tag, next to the malware family. The relationship adds
// nothing.
const std::string k_bundle = R"({"type": "bundle", "id": "bundle--4c3e", "spec_version": "2.1", "objects": [
  {"type": "indicator", "id": "indicator--1", "pattern_type": "stix",
   "pattern": "([ipv4-addr:value = '203.0.113.0/24'] OR [ipv4-addr:value = '198.51.100.7']) AND [url:value = 'http://c2.evil.example/gate.php?a=1']"},
  {"type": "indicator", "pattern": "[file:hashes.'SHA-256' = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'] OR [file:hashes.MD5 = 'D41D8CD98F00B204E9800998ECF8427E']"},
  {"type": "indicator", "pattern": "[email-addr:value = 'x@evil.example']"},
  {"type": "malware", "name": "QakBot", "is_family": true},
  {"type": "vulnerability", "name": "CVE-2023-4966", "external_references": [{"source_name": "cve", "external_id": "CVE-2023-4966"}]},
  {"type": "relationship", "source_ref": "indicator--1", "target_ref": "malware--1"}
]})";

TEST(OfflineCli, IngestStixBundles) {
  Workspace w;
  w.dir.write("bundle.json", k_bundle);
  RunResult first = w.run({"ingest-stix", "bundle.json"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "[+] STIX import OK: item_id=1 indicators_seen=3 iocs_inserted=5 tags_linked=2\n");
  // The item is found again by its bundle id, so a different --source neither creates a second
  // item nor renames the first, as the source read back below shows.
  RunResult again = w.run({"ingest-stix", "bundle.json", "--source", "Other"});
  EXPECT_EQ(again.out, "[+] STIX import OK: item_id=1 indicators_seen=3 iocs_inserted=0 tags_linked=0\n");
  // Values are stored as the pattern spells them: the MD5 keeps its capitals here, whereas the
  // plain IOC import turns hashes into lower case.
  EXPECT_EQ(w.sql("SELECT type, value FROM iocs ORDER BY id"),
            "ip|203.0.113.0/24\nip|198.51.100.7\nurl|http://c2.evil.example/gate.php?a=1\n"
            "sha256|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "md5|D41D8CD98F00B204E9800998ECF8427E\ncve|CVE-2023-4966\n");
  EXPECT_EQ(w.sql("SELECT source, item_url, title FROM items"),
            "STIX Import|stix://bundle/bundle--4c3e|STIX Import: bundle.json\n");
  EXPECT_EQ(w.sql("SELECT kind || ':' || name FROM tags ORDER BY name"),
            "cve:CVE-2023-4966\nmalware:QakBot\n");

  // A 10 MB name is kept whole; nesting 10,000 deep in a member nobody reads is passed over.
  w.dir.write("big.json",
              "{\"type\": \"bundle\", \"id\": \"big\", \"objects\": [{\"type\": \"tool\", \"name\": \"" +
                  std::string(10 * 1024 * 1024, 'x') + "\"}]}");
  RunResult big = w.run({"ingest-stix", "big.json"});
  EXPECT_EQ(big.status, 0) << big.err;
  EXPECT_EQ(big.out, "[+] STIX import OK: item_id=2 indicators_seen=0 iocs_inserted=0 tags_linked=1\n");
  // Tool tags carry "tool:" inside the name, which accounts for the 5 added to the length.
  EXPECT_EQ(w.sql("SELECT length(name) FROM tags WHERE name LIKE 'tool:%'"),
            std::to_string(5 + 10 * 1024 * 1024) + "\n");
  w.dir.write("deep.json", "{\"type\": \"bundle\", \"id\": \"deep\", \"x\": " + std::string(10000, '[') +
                               std::string(10000, ']') + "}");
  RunResult deep = w.run({"ingest-stix", "deep.json"});
  EXPECT_EQ(deep.out, "[+] STIX import OK: item_id=3 indicators_seen=0 iocs_inserted=0 tags_linked=0\n");

  struct Refused {
    std::string name;
    std::string text;
    std::string report;
  };
  // These fail at different stages: text that is not JSON, valid JSON whose top level is an array,
  // and an object of another type. The second is nested 10,000 deep, yet the report must name the
  // wrong type and not the depth.
  const std::vector<Refused> refused = {
      {"notjson.json", "<html>not json</html>",
       "Error: parse STIX JSON\n\nCaused by:\n    parse error at line 1, column 1: syntax error while "
       "parsing value - "
       "invalid literal; last read: '<'\n"},
      {"deeproot.json", std::string(10000, '[') + std::string(10000, ']'),
       "Error: parse STIX JSON\n\nCaused by:\n    invalid type: sequence, expected a string\n"},
      {"report.json", R"({"type": "report", "objects": []})", "Error: Not a STIX bundle (type != bundle)\n"},
  };
  for (const Refused& r : refused) {
    w.dir.write(r.name, r.text);
    RunResult run = w.run({"ingest-stix", r.name});
    EXPECT_EQ(run.status, 1) << r.name;
    // A failed import must not print a success line, not even a partial one.
    EXPECT_EQ(run.out, "") << r.name;
    // Searched for rather than compared, so other text on the error stream does not break the
    // case.
    EXPECT_NE(run.err.find(r.report), std::string::npos) << run.err;
  }
  RunResult missing = w.run({"ingest-stix", "nowhere.json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(
      missing.err.find("Error: read STIX file: nowhere.json\n\nCaused by:\n    No such file or directory"),
      std::string::npos)
      << missing.err;
  // The three accepted bundles; the refused files and the missing one left no item behind.
  EXPECT_EQ(w.sql("SELECT COUNT(*) FROM items"), "3\n");
}

TEST(OfflineCli, BulkImportIocFiles) {
  Workspace w;
  // The comment line is not counted, so five lines give lines_seen=4. A value of no known kind is
  // stored as "other" instead of being skipped.
  w.dir.write("plain.txt",
              "# exported list\n198.51.100.7\nEvil.Example\nhxxp://not-a-url\n"
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n");
  // The header row is not counted either. The last row leaves its type empty, so the type has to
  // be worked out from the value.
  w.dir.write("typed.csv", "type,value\nip,203.0.113.9\nurl,\"http://a.example/x?y=1\"\nsha1," +
                               std::string(40, 'A') + "\n,cve-2024-3094\n");
  RunResult plain = w.run({"bulk-import-iocs", "plain.txt", "--source", "Partner list"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "[+] IOC import OK: item_id=1 lines_seen=4 inserted=4 skipped=0\n");
  RunResult typed = w.run({"bulk-import-iocs", "typed.csv"});
  EXPECT_EQ(typed.out, "[+] IOC import OK: item_id=2 lines_seen=4 inserted=4 skipped=0\n");
  // The item is identified by the file name, so the same file lands on item 2 again and its four
  // known values count as skipped.
  RunResult again = w.run({"bulk-import-iocs", "typed.csv"});
  EXPECT_EQ(again.out, "[+] IOC import OK: item_id=2 lines_seen=4 inserted=0 skipped=4\n");
  // Domains and hashes are turned into lower case; the CVE stays as the file has it, and the
  // quotes around the URL are gone.
  EXPECT_EQ(w.sql("SELECT i.item_id, i.type, i.value FROM iocs i ORDER BY i.id"),
            "1|ip|198.51.100.7\n1|domain|evil.example\n1|other|hxxp://not-a-url\n"
            "1|sha256|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "2|ip|203.0.113.9\n2|url|http://a.example/x?y=1\n2|sha1|" +
                std::string(40, 'a') + "\n2|cve|cve-2024-3094\n");
  // The address is built from the file name with the full stop replaced by an underscore.
  EXPECT_EQ(w.sql("SELECT source, item_url, title FROM items ORDER BY id"),
            "Partner list|iocs://import/plain_txt|IOC Import: plain.txt\n"
            "IOC Import|iocs://import/typed_csv|IOC Import: typed.csv\n");
  RunResult missing = w.run({"bulk-import-iocs", "none.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error: read IOC file: none.csv\n"), std::string::npos) << missing.err;
}

// Items at fixed distances from now, each with a row in every table that hangs on an item.
const std::string k_aged_items = R"(
INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, country, confidence, summary)
VALUES
  (1, 'News, Ltd', 'f', 'https://n.example/1', 'Fresh "one", today', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 hours'), strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'), 'US', 'High', 'first line
second line'),
  (2, 'Blog', 'f', 'https://n.example/2', NULL, NULL, strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-2 days'), NULL, NULL, NULL),
  (3, 'Blog', 'f', 'https://n.example/3', 'Ten days', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-10 days'), strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-10 days'), 'DE', 'Low', ''),
  (4, 'Blog', 'f', 'https://n.example/4', 'Forty days', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-40 days'), strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 minutes'), '', 'Low', '');
INSERT INTO tags(id, name, kind) VALUES (1, 'APT29', 'actor');
INSERT INTO iocs(item_id, type, value) SELECT id, 'ip', '198.51.100.' || id FROM items;
INSERT INTO iocs(item_id, type, value) SELECT id, 'domain', 'd' || id || '.example' FROM items;
INSERT INTO iocs(item_id, type, value) VALUES (1, 'sha256', 'E3B0C442'), (2, 'md5', 'd41d8cd9');
INSERT INTO item_tags(item_id, tag_id) SELECT id, 1 FROM items;
INSERT INTO artifacts(item_id, kind, content) SELECT id, 'yara', 'rule r' || id || ' { condition: true }' FROM items;
INSERT INTO item_techniques(item_id, technique_id, technique_name) SELECT id, 'T1059', 'Scripting' FROM items;
INSERT INTO item_cves(item_id, cve) SELECT id, 'CVE-2024-1' FROM items;
INSERT INTO item_malware(item_id, family) SELECT id, 'qakbot' FROM items;
INSERT INTO item_attack_flows(item_id, flow_json, generated_at) SELECT id, '[]', 'now' FROM items;
INSERT INTO item_observables(item_id, kind, value) SELECT id, 'process', 'a.exe' FROM items;
INSERT INTO item_behaviors(item_id, behavior_type, logsource_category, sigma_fields, confidence)
  SELECT id, 'exec', 'process_creation', '{}', 0.5 FROM items;
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT value, type, 5 FROM iocs WHERE type = 'ip';
)";

// The ids are listed by hand instead of being taken from items, so a deleted item still gives a
// line, and rows left behind for it would show as a count above zero.
const std::string k_rows_per_item = R"(
SELECT (SELECT COUNT(*) FROM iocs WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_tags WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM artifacts WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_techniques WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_cves WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_malware WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_attack_flows WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_observables WHERE item_id = i.id) || ',' ||
       (SELECT COUNT(*) FROM item_behaviors WHERE item_id = i.id)
FROM (SELECT 1 AS id UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) i;
)";

TEST(OfflineCli, RetainThenExport) {
  Workspace w;
  ASSERT_EQ(w.run({"list"}).status, 0);  // creates the database with its schema
  w.sql(k_aged_items);

  // Run without options, so this pins the default age limits. Item 2 has no published date and
  // must still be kept.
  RunResult retain = w.run({"retain"});
  EXPECT_EQ(retain.status, 0) << retain.err;
  EXPECT_EQ(retain.out, "");
  // Item 3 (10 days) is junk; item 4 (published 40 days ago, stored a minute ago) is gone with
  // every row that named it; tags and enrichment rows stay; nothing is left orphaned.
  EXPECT_EQ(w.sql("SELECT id, is_junk FROM items ORDER BY id"), "1|0\n2|0\n3|1\n");
  // Items 1 and 2 have an address, a domain and one hash each, and item 3 has no hash. Becoming
  // junk costs item 3 none of its rows.
  EXPECT_EQ(w.sql(k_rows_per_item),
            "3,1,1,1,1,1,1,1,1\n3,1,1,1,1,1,1,1,1\n2,1,1,1,1,1,1,1,1\n0,0,0,0,0,0,0,0,0\n");
  // The check prints one row per broken reference, so empty output means that there are none.
  EXPECT_EQ(w.sql("PRAGMA foreign_keys = ON; PRAGMA foreign_key_check;"), "");
  // Four enrichment rows, one per address, include the one for the deleted item: they are keyed by
  // value and not by item.
  EXPECT_EQ(w.sql("SELECT COUNT(*) FROM tags; SELECT COUNT(*) FROM ioc_enrichment;"), "1\n4\n");

  // Without --out the file is output.csv in the working folder, and junk is left out, so item 3 is
  // missing from the rows below.
  RunResult exported = w.run({"export"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "[+] Exported to output.csv\n");
  // sqlite3 ends its output with a line feed, which is cut off before the comparison.
  const std::string published = w.sql("SELECT published_at FROM items WHERE id = 1");
  // The title with commas and quotes and the summary with a line break must survive quoting, which
  // is why the file is read back by a real CSV parser. NULL columns come back as empty fields.
  const std::vector<std::vector<std::string>> items = {
      {"published_at", "source", "title", "author", "country", "confidence", "item_url", "summary"},
      {published.substr(0, published.size() - 1), "News, Ltd", "Fresh \"one\", today", "", "US", "High",
       "https://n.example/1", "first line\nsecond line"},
      {"", "Blog", "", "", "", "", "https://n.example/2", ""},
  };
  EXPECT_EQ(python_csv_rows(w.dir.file("output.csv")), items);

  // With junk included, item 3 joins in. The three remaining items hold eight indicators, but
  // their three domains are not exported, which leaves five rows and the header.
  RunResult iocs = w.run({"export-iocs", "--out", "recent.csv", "--include-junk"});
  EXPECT_EQ(iocs.status, 0) << iocs.err;
  EXPECT_EQ(iocs.out, "[+] Exported IOCs to recent.csv\n");
  const auto rows = python_csv_rows(w.dir.file("recent.csv"));
  // Must stop the test on failure, since rows are indexed up to 5 below.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"type", "value", "source", "title", "published_at", "country",
                                               "confidence"}));
  std::vector<std::string> values;
  for (size_t i = 1; i < rows.size(); ++i) {
    values.push_back(rows[i][0] + " " + rows[i][1]);
  }
  // Item 1's two rows come first because it is the newest; sorting just that pair keeps the order
  // between items under test.
  std::sort(values.begin(), values.begin() + 2);  // one item's indicators come in the database's order
  EXPECT_EQ(values, (std::vector<std::string>{"ip 198.51.100.1", "sha256 E3B0C442", "ip 198.51.100.2",
                                              "md5 d41d8cd9", "ip 198.51.100.3"}));
  // The oldest item comes last. Its date was computed by the database, so it is read back and cut
  // to the 25 characters of the timestamp.
  EXPECT_EQ(rows[5], (std::vector<std::string>{
                         "ip", "198.51.100.3", "Blog", "Ten days",
                         w.sql("SELECT published_at FROM items WHERE id = 3").substr(0, 25), "DE", "Low"}));

  // The export does not create folders; it fails with the system's message and prints no success
  // line.
  RunResult no_folder = w.run({"export", "--out", "missing/out.csv"});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.out, "");
  EXPECT_NE(no_folder.err.find("Error: No such file or directory (os error 2)\n"), std::string::npos)
      << no_folder.err;
}

}  // namespace
}  // namespace vt::test
