/*
 * Runs the rule detector against a test database and checks the artifacts rows it leaves. A sample
 * article with rules in several syntaxes goes through detect_and_store_rules, as do plain prose
 * and a longer text built on the article. The returned count, the row counts and the stored text
 * are compared, so a rule stored twice or a row left behind by a failed call shows up. The last
 * test hands each stored YARA text to the real compiler if it is installed.
 */
#include "engine/rules/detect.hpp"
#include "engine/store/items.hpp"
#include "shared/time.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::rules {
namespace {

// Four rules: two YARA, one Sigma in a fenced block and one Snort line; the counts below depend on
// that. The hex string's closing brace comes before condition:, so a block cut at the first brace
// would lose the rest of Beta_Loader.
const char* const k_article =
    "Analysis of the Beta loader.\n\n"
    "rule Beta_Loader\n{\n    meta:\n        author = \"lab\"\n    strings:\n        $s1 = \"beta\" ascii\n"
    "        $h = { 4D 5A 90 00 }\n    condition:\n        uint16(0) == 0x5A4D and any of them\n}\n\n"
    "global rule Size_Limit { condition: filesize < 5MB }\n\n"
    "```yaml\ntitle: Beta Loader Execution\nlogsource:\n  product: windows\n  category: process_creation\n"
    "detection:\n  sel:\n    Image|endswith: '\\beta.exe'\n  condition: sel\n```\n\n"
    "alert http any any -> any any (msg:\"Beta C2 beacon\"; content:\"/gate.php\"; sid:1000002;)\n";

class DetectStoreTest : public test::OneItemTest {};

TEST_F(DetectStoreTest, StoresEachRuleOnceAndAddsNothingTheSecondTime) {
  auto n = detect_and_store_rules(m_db.db(), m_item, k_article);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts WHERE kind='yara'"), 2);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts WHERE kind='sigma' AND name='Beta Loader Execution'"), 1);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts WHERE kind='snort' AND name='Beta C2 beacon'"), 1);
  // The exact text matters: the global modifier belongs to the stored rule, the blank line after
  // its brace does not.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts WHERE kind='yara' AND name='Size_Limit' AND "
                        "content='global rule Size_Limit { condition: filesize < 5MB }'"),
            1);
  EXPECT_EQ(*detect_and_store_rules(m_db.db(), m_item, k_article), 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts"), 4);
}

TEST_F(DetectStoreTest, TextWithoutRulesAddsNothing) {
  EXPECT_EQ(*detect_and_store_rules(m_db.db(), m_item, ""), 0u);
  // The words rule, alert and detection: all occur here, but none of them in the shape of a rule.
  EXPECT_EQ(*detect_and_store_rules(m_db.db(), m_item, "As a rule, alert tcp users (twice) about detection: x"), 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts"), 0);
}

TEST_F(DetectStoreTest, UnknownItemIsAnError) {
  // The text does hold rules, so storing is attempted and a database constraint refuses the
  // unknown item id.
  auto n = detect_and_store_rules(m_db.db(), m_item + 1, k_article);
  ASSERT_FALSE(n);
  EXPECT_TRUE(db::is_constraint_error(n.error()));
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM artifacts"), 0);
}

// The YARA rules these tests expect stored are real rules: the YARA compiler accepts each
// stored text. (The block-bound, capital-keyword and content-marker cases of yara_test.cpp
// are stored by design although no compiler would take them.)
TEST_F(DetectStoreTest, StoredYaraRulesCompile) {
  const char* yarac = "/usr/bin/yarac";
  if (!std::filesystem::exists(yarac)) {
    GTEST_SKIP() << "yarac is not installed";
  }
  std::string text = k_article;
  // Adds CRLF line ends, a private rule, a tagged rule, and rule a twice; the second a differs
  // only in the blanks after its brace and must not give a second row.
  text += "\nprivate rule Alpha_Helper {\n    strings:\n        $a = { 6A 40 68 00 30 00 00 }\n"
          "    condition:\n        $a\n}\r\n"
          "rule crlf {  \r\n  condition:   \r\n    true\r\n}\r\n"
          "\nrule Beta_Loader2 : loader\n{\n    meta:\n        author = \"lab\"\n    strings:\n"
          "        $s1 = \"beta\" ascii\n    condition:\n        $s1\n}\n"
          "rule a { condition: true }\n\nrule a { condition: true }   \n"
          "rule second { condition: true }\n"
          "global rule G { condition: true }\n";
  ASSERT_TRUE(detect_and_store_rules(m_db.db(), m_item, text));
  auto st = m_db.db().prepare("SELECT name, content FROM artifacts WHERE kind = 'yara' ORDER BY id");
  ASSERT_TRUE(st);
  test::TempDir dir;
  std::vector<std::string> names;
  while (*st->step()) {
    names.push_back(st->get_text(0));
    std::string content = st->get_text(1);
    SCOPED_TRACE(content);
    std::string stem = "rule" + std::to_string(names.size());
    // Each rule gets a file of its own, so it has to compile without the others. Its name is
    // already in the list, so numbering starts at rule1.yar.
    auto src = dir.write(stem + ".yar", content + "\n");
    auto out = dir.file(stem + ".yarc");
    std::string cmd = std::string(yarac) + " '" + src.string() + "' '" + out.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // Byte order puts capitals before small letters, so Size_Limit sorts before a.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha_Helper", "Beta_Loader", "Beta_Loader2", "G", "Size_Limit",
                                             "a", "crlf", "second"}));
}

}  // namespace
}  // namespace vt::rules
