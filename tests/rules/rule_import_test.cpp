#include "engine/rules/rule_import.hpp"
#include "engine/rules/rule_files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vt::rules {
namespace {

namespace fs = std::filesystem;

// Contains no single quote, so a test can paste it into an SQL condition; the sigma text below
// does contain them and is checked by file name instead.
const char* const k_yara = "rule Demo {\n  strings:\n    $a = \"c2.evil.example\"\n  condition:\n    $a\n}\n";
const char* const k_sigma =
    "title: Beacon\nlogsource:\n  category: proxy\ndetection:\n  sel:\n    c-uri|contains: "
    "'http://c2.evil.example/gate'\n"
    "  condition: sel\n";

struct Printed {
  std::string out;
  std::string err;
};

class RuleImportTest : public ::testing::Test {
 protected:
  // Runs the import and keeps what it printed.
  Result<size_t> import(const fs::path& folder, const std::string& kind) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures must end before this helper returns, because Google Test allows one capture
    // per stream at a time.
    Result<size_t> r = import_rule_files(m_db.db(), folder.string(), kind);
    m_printed = {::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
    return r;
  }
  Result<size_t> extract() {
    ::testing::internal::CaptureStdout();
    Result<size_t> r = extract_iocs_from_rule_artifacts(m_db.db());
    // Standard error is not captured here, so an empty err after extraction does not show that
    // nothing was written to it.
    m_printed = {::testing::internal::GetCapturedStdout(), ""};
    return r;
  }
  int64_t count(const std::string& where = "1") {
    return m_db.scalar("SELECT COUNT(*) FROM artifacts WHERE " + where);
  }

  // Google Test builds a new fixture object for each test, so rows and files do not carry over
  // from one test to the next.
  test::TestDb m_db;
  test::TempDir m_dir;
  Printed m_printed;
};

TEST_F(RuleImportTest, ImportsEveryRegularFileOnceUnderThePseudoItem) {
  m_dir.write("rules/a.yar", k_yara);
  m_dir.write("rules/deep/er/b.yml", k_sigma);
  m_dir.write("outside/c.yar", "rule Outside { condition: true }");
  // Two ways lead to the outside file, a link to the file itself and a link to its folder;
  // following either one would add c.yar and raise the count above 2.
  fs::create_symlink(m_dir.file("outside/c.yar"), m_dir.file("rules/link.yar"));
  fs::create_directory_symlink(m_dir.file("outside"), m_dir.file("rules/linked_dir"));
  const fs::path rules = m_dir.file("rules");

  auto n = import(rules, "yara");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(m_printed.out, "[+] Ingested 2 yara rules from " + rules.string() + "\n");
  EXPECT_EQ(m_printed.err, "");
  EXPECT_EQ(count("name='a.yar' AND content='" + std::string(k_yara) + "'"), 1);
  // The sigma file is stored under the yara kind: the caller's kind applies to the whole folder,
  // whatever the extension or content.
  EXPECT_EQ(count("name='b.yml'"), 1);
  EXPECT_EQ(count("name='c.yar'"), 0) << "links are not followed out of the folder";
  EXPECT_EQ(
      m_db.scalar("SELECT COUNT(*) FROM items WHERE item_url='local://rules' AND source='local-rule-import' "
                  "AND source_url='file:///' AND title='Local Rule Imports' AND is_junk=0 AND bookmarked=0 "
                  "AND first_seen_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:*'"),
      1);

  // Again: nothing new. A changed file is a new row beside the old one; the same text under
  // another kind is a row of its own; all imports share the one pseudo item.
  EXPECT_EQ(*import(rules, "yara"), 0u);
  EXPECT_EQ(m_printed.out, "[+] Ingested 0 yara rules from " + rules.string() + "\n");
  m_dir.write("rules/a.yar", std::string(k_yara) + "// v2\n");
  EXPECT_EQ(*import(rules, "yara"), 1u);
  EXPECT_EQ(*import(rules, "sigma"), 2u);
  // Two rows from the first run, one for the changed a.yar and two under sigma make five.
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM items"), 1);
}

TEST_F(RuleImportTest, RootFileMissingFolderAndRepeatedText) {
  m_dir.write("one/x.yar", k_yara);
  m_dir.write("one/y.yar", k_yara);  // the same text: one row, named after the file met first
  EXPECT_EQ(*import(m_dir.file("one/x.yar"), "yara"), 1u) << "a path naming a file imports that file";
  // Both files hold the text already stored through x.yar, so the folder adds nothing, not even a
  // row for the name y.yar.
  EXPECT_EQ(*import(m_dir.file("one"), "yara"), 0u);
  EXPECT_EQ(count(), 1);

  // A missing folder counts as an empty one: the call succeeds with zero and still prints its
  // summary.
  auto missing = import(m_dir.file("no/such/folder"), "yara");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0u);
  EXPECT_EQ(m_printed.out, "[+] Ingested 0 yara rules from " + m_dir.file("no/such/folder").string() + "\n");
}

// A file that cannot be stored as a rule is skipped with a line saying why; the batch goes
// on and every other file is stored whole.
TEST_F(RuleImportTest, BadFilesAreSkippedWithAReason) {
  m_dir.write("mixed/good.yar", k_yara);
  // The length is given because the data contains a zero byte; without it the string would end
  // after "YARA" and be valid text.
  m_dir.write("mixed/compiled.yarc", std::string("YARA\x00\xff\xfe\x01", 8));
  m_dir.write("mixed/blank.yar", " \n\t\r\n");
  m_dir.write("mixed/empty.yar", "");
  {
    std::ofstream big(m_dir.file("mixed/huge.yar"), std::ios::binary);
    // Seeking to the limit and writing one byte gives a size of 8388608 + 1 = 8388609, just over
    // the limit, without writing the bytes before it. The enclosing block closes the stream so
    // that the size is on disk before the import.
    big.seekp(static_cast<std::streamoff>(k_max_rule_file_bytes));
    big.put('x');
  }
  // Opening a fifo for reading can block until a writer appears, so the import has to rule it out
  // by file type.
  ASSERT_EQ(::mkfifo(m_dir.file("mixed/pipe").c_str(), 0600), 0);
  m_dir.write("mixed/zz/good2.yar", k_sigma);

  auto n = import(m_dir.file("mixed"), "yara");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 2u);
  const std::string d = m_dir.file("mixed").string();
  // Each message is searched for on its own, so the test does not depend on the order in which the
  // folder is walked.
  for (const std::string& line :
       {"[!] skipped " + d + "/compiled.yarc: not UTF-8 text\n",
        "[!] skipped " + d + "/blank.yar: empty file\n", "[!] skipped " + d + "/empty.yar: empty file\n",
        "[!] skipped " + d + "/huge.yar: 8388609 bytes, above the 8 MiB limit for a rule file\n"}) {
    EXPECT_NE(m_printed.err.find(line), std::string::npos) << line << "in:\n" << m_printed.err;
  }
  EXPECT_EQ(m_printed.err.find("pipe"), std::string::npos) << "a fifo is no regular file";
  EXPECT_EQ(count(), 2);
}

TEST_F(RuleImportTest, UnknownKindStoresNothing) {
  m_dir.write("r/a.yar", k_yara);
  auto n = import(m_dir.file("r"), "Yara");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(),
            "unknown artifact kind 'Yara' (one of: yara, sigma, snort, suricata, kql, splunk, other)");
  EXPECT_EQ(m_printed.out, "");
  // Not even the pseudo item exists, so the kind is checked before anything is written.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(count(), 0);
}

TEST_F(RuleImportTest, ExtractionStoresHitsPerItemOnceInTypeOrder) {
  const int64_t other = m_db.add_item("https://src.example/other");
  // Writes straight to the table and so bypasses the kind check, which is what lets the "playbook"
  // row in. The fatal check works here because the lambda returns nothing.
  auto add = [&](int64_t item, const std::string& kind, const std::string& content) {
    auto st =
        m_db.db().prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, ?2, 'n', ?3)");
    ASSERT_TRUE(st && st->bind(1, item).bind(2, kind).bind(3, content).run());
  };
  m_dir.write("r/a.yar",
              "rule A { strings: $a = \"ADMIN@Evil.Example\" condition: $a } // cve-2024-0001 9.9.9.9");
  ASSERT_TRUE(import(m_dir.file("r"), "yara"));
  const int64_t rules_item = m_db.scalar("SELECT id FROM items WHERE item_url='local://rules'");
  add(rules_item, "snort", "alert tcp any any -> 9.9.9.9 any (msg:\"x\"; sid:1;) admin@evil.example");
  add(other, "splunk", "index=proxy cve-2024-0002 9.9.9.9 dest=bad.example");
  add(other, "playbook", "never scanned: 8.8.8.8");  // stored by hand under a kind outside the seven

  auto n = extract();
  ASSERT_TRUE(n) << n.error().message();
  // Rule item: Evil.Example and evil.example (two artifacts, two case forms), 9.9.9.9 once,
  // the address once (lower-cased both times), the CVE; other item: the CVE, 9.9.9.9 and
  // bad.example.
  EXPECT_EQ(*n, 8u);
  EXPECT_EQ(m_printed.out, "[+] Extracted 8 IOCs from rules\n");
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE value='8.8.8.8'"), 0);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE value='9.9.9.9'"), 2);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='cve' AND value='CVE-2024-0001'"), 1);
  // Domains keep their case, so the two spellings are separate rows, whereas the CVE above is
  // upper-cased and the email below lower-cased.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='domain' AND value IN ('Evil.Example', "
                        "'evil.example', 'bad.example')"),
            3);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='email' AND value='admin@evil.example'"), 1);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE ingested_at IS NULL AND first_seen_at GLOB "
                        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            8);
  // The hits of one artifact go in domains first, then ip and cve.
  auto st = m_db.db().prepare("SELECT type FROM iocs WHERE item_id=?1 ORDER BY id");
  // This item's text has the CVE first, then the address, then the domain, so the expected order
  // must come from the type and not from the position.
  st->bind(1, other);
  std::vector<std::string> order;
  while (*st->step()) {
    order.push_back(st->get_text(0));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"domain", "ip", "cve"}));

  // Marks the existing rows, so that a second run which replaced or refreshed them would lose the
  // marker even if the number of rows stayed the same.
  ASSERT_TRUE(m_db.db().exec("UPDATE iocs SET first_seen_at='kept'"));
  EXPECT_EQ(*extract(), 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE first_seen_at='kept'"), 8);
}

}  // namespace
}  // namespace vt::rules
