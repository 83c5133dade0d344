// The rule, artifact and IOC export commands as a user runs them: their lines, their files
// and their exit statuses.
#include "shared/db.hpp"
#include "tests/cli_binary/workspace.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Runs jq over a file; its output, after checking that jq took it.
std::string jq(const fs::path& file, const std::string& filter) {
  // With -c jq prints each value on one line, so callers can count values by counting lines. A
  // file that is not valid JSON gives a non-zero status and fails the check here.
  RunResult r = run_program("/usr/bin/jq", {"-c", filter, file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(RulesCli, RuleFilesArtifactsAndTheirExport) {
  Workspace w;
  w.dir.write(
      "rules/loader.yar",
      "rule Loader { strings: $u = \"http://c2.evil.example/gate\" condition: $u } // CVE-2024-3094\n");
  // Lies one folder deeper, so the count of two below also shows that subfolders are searched.
  w.dir.write("rules/more/dropper.yar", "rule Dropper { strings: $a = \"drop.exe\" condition: $a }\n");
  // The explicit length is needed because the first byte is NUL; without it the string would be
  // empty. The byte 0xFF can't occur in UTF-8, so the file is skipped.
  w.dir.write("rules/compiled.yarc", std::string("\x00\xff\x01", 3));

  // A skipped file is only a warning on stderr: the status stays 0 and the count covers just the
  // two files taken.
  RunResult in = w.run({"ingest-other", "--dir", "rules", "--kind", "yara"});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "[+] Ingested 2 yara rules from rules\n");
  EXPECT_NE(in.err.find("[!] skipped rules/compiled.yarc: not UTF-8 text\n"), std::string::npos) << in.err;

  RunResult bad_kind = w.run({"ingest-other", "--dir", "rules", "--kind", "yarra"});
  EXPECT_EQ(bad_kind.status, 1);
  EXPECT_EQ(bad_kind.out, "");
  EXPECT_NE(
      bad_kind.err.find("Error: unknown artifact kind 'yarra' (one of: yara, sigma, snort, suricata, kql, "
                        "splunk, other)\n"),
      std::string::npos)
      << bad_kind.err;

  // The loader file alone gives three of the four: its URL counts once as a URL and once more
  // through its host name, and the CVE stands in a comment after the closing brace, so the text
  // outside the rule is searched too.
  RunResult ex = w.run({"extract-iocs-from-rules"});
  EXPECT_EQ(ex.status, 0) << ex.err;
  // c2.evil.example, drop.exe, the URL and the CVE.
  EXPECT_EQ(ex.out, "[+] Extracted 4 IOCs from rules\n");

  RunResult add = w.run({"add-artifact", "--item-url", "local://rules", "--kind", "sigma", "--name", "Beacon",
                         "--content", "title: Beacon\ndetection:\n  sel: x\n  condition: sel\n"});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "[+] Artifact added: kind=sigma, name='Beacon'\n");
  // Without --name the artifact is still added; the confirmation shows an empty name, while the
  // listing below shows the kind in its place.
  RunResult unnamed =
      w.run({"add-artifact", "--item-url", "local://rules", "--kind", "kql", "--content", "x | y"});
  EXPECT_EQ(unnamed.out, "[+] Artifact added: kind=kql, name=''\n");
  RunResult no_item =
      w.run({"add-artifact", "--item-url", "https://nowhere.example/", "--kind", "kql", "--content", "x"});
  EXPECT_EQ(no_item.status, 1);
  EXPECT_NE(no_item.err.find("Error: Query returned no rows\n"), std::string::npos) << no_item.err;

  // Lines come sorted by kind, then name, not in the order of adding. Sizes count the whole text
  // with its final newline: the Beacon lines are 14 + 11 + 9 + 17 = 51 bytes.
  RunResult list = w.run({"list-artifacts", "--item-url", "local://rules"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(lines_of(list.out),
            (std::vector<std::string>{"Artifacts for local://rules", " - kql: kql (5 bytes)",
                                      " - sigma: Beacon (51 bytes)", " - yara: dropper.yar (56 bytes)",
                                      " - yara: loader.yar (91 bytes)"}));

  RunResult exp = w.run({"export-artifacts", "--kind", "yara"});
  EXPECT_EQ(exp.status, 0) << exp.err;
  EXPECT_EQ(exp.out, "[+] Exported yara artifacts to artifacts.ndjson\n");
  const fs::path ndjson = w.dir.file("artifacts.ndjson");
  // jq reads every line as one JSON value; the values are the stored ones.
  std::vector<std::string> records = lines_of(jq(ndjson, "."));
  // The item holds four artifacts by now; the sigma and kql ones must be filtered out.
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::string> names;
  for (const std::string& r : records) {
    auto j = nlohmann::json::parse(r);
    EXPECT_EQ(j["item_url"], "local://rules");
    EXPECT_EQ(j["source"], "local-rule-import");
    EXPECT_EQ(j["title"], "Local Rule Imports");
    EXPECT_EQ(j["published_at"], "");
    names.push_back(j["name"]);
  }
  // Sorted first, so the check doesn't depend on the order of the exported records.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dropper.yar", "loader.yar"}));
  // jq prints strings as JSON, so the quotes are part of the expected lines.
  EXPECT_EQ(lines_of(jq(ndjson, ".kind")), (std::vector<std::string>{"\"yara\"", "\"yara\""}));
}

TEST(RulesCli, IocExportsToTheirDefaultFiles) {
  Workspace w;
  ASSERT_EQ(w.run({"list"}).status, 0);
  // Each value tests one kind of escaping: the URL holds a single quote (doubled here for SQL) and
  // the domain a comma. Only the URL has an enrichment row, and only the domain has a first-seen
  // time, so the CSV must show empty fields for both gaps.
  w.exec(
      "INSERT INTO items(source, source_url, item_url) VALUES ('s', 'https://s.example/', "
      "'https://s.example/1');"
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, 'url', 'http://x.example/it''s', "
      "NULL),"
      "(1, 'domain', 'a,b.example', '2024-01-01T00:00:00+00:00');"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score) VALUES ('http://x.example/it''s', 'url', "
      "12, 60);");

  // Without the exports folder the CSV export fails: it creates no folder.
  RunResult early = w.run({"export-iocs-csv"});
  EXPECT_EQ(early.status, 1);
  EXPECT_NE(early.err.find("Error: No such file or directory (os error 2)\n"), std::string::npos)
      << early.err;

  // This export does create the exports folder, which is why the same CSV command succeeds
  // afterwards. The order of the three runs is the point of the test.
  RunResult stix = w.run({"export-stix"});
  EXPECT_EQ(stix.status, 0) << stix.err;
  EXPECT_EQ(stix.out, "[+] Exported STIX 2.1 bundle: exports/iocs_stix.json\n");
  const fs::path bundle = w.dir.file("exports/iocs_stix.json");
  // Only the URL becomes an object. The pattern escapes its quote as \', jq's JSON output doubles
  // that backslash, and the C++ literal doubles both again, which makes four.
  EXPECT_EQ(jq(bundle, "[.type, (.objects | length), .objects[0].pattern, .objects[0].confidence]"),
            "[\"bundle\",1,\"[url:value = 'http://x.example/it\\\\'s']\",80]\n");

  RunResult csv = w.run({"export-iocs-csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "[+] Exported IOC CSV: exports/iocs.csv\n");
  // The domain row comes first although the URL was inserted first. Only the value with a comma is
  // quoted, and the score (60) stands before the hits (12), the reverse of the insert above.
  EXPECT_EQ(read_text(w.dir.file("exports/iocs.csv")),
            "type,value,vt_score,vt_hits,anyrun_tags,hybrid_tags,first_seen,last_seen\n"
            "domain,\"a,b.example\",,,,,2024-01-01T00:00:00+00:00,\n"
            "url,http://x.example/it's,60,12,,,,\n");
}

}  // namespace
}  // namespace vt::test
