/*
 * Checks the way from an item's stored text to its rows in item_techniques. The first tests take
 * the text steps one at a time: hidden parts and spare whitespace are removed, the text is cut
 * into sentences, the outer ones are dropped and phrases are matched. The MapItem tests then run
 * the whole chain against a test database and a map file. Rows stay between calls within a test,
 * so mapping the same item again reports nothing new.
 */
#include "engine/mitre_tech/techniques.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_db.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vt::mitre_tech {
namespace {

using test::TempDir;
using test::TestDb;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// "S1. S2. ... Sn." with `marker` placed in the sentences whose 1-based numbers are listed.
std::string numbered_sentences(int n, const std::string& marker, std::vector<int> marked) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    bool mark = std::find(marked.begin(), marked.end(), i) != marked.end();
    // The marker goes before the full stop, inside its sentence. The space after the stop lets
    // callers join more text with a plain +.
    out += "Sentence " + std::to_string(i) + (mark ? " " + marker : std::string()) + ". ";
  }
  return out;
}

TEST(TechniqueText, NormalisationAndSentences) {
  EXPECT_EQ(normalize_item_text(" a [[x]] b [[y "), "a b [[y");
  // A hidden part may span a full stop, so it has to be removed before the text is cut into
  // sentences. An opening without a close stays as text.
  EXPECT_EQ(normalize_item_text("keep [[drop. Also]] this [[ and ]] [[ no end"), "keep this [[ no end");
  // The first "[[" pairs with the nearest "]]": "[[[x]]" goes and the two brackets left over stay.
  EXPECT_EQ(normalize_item_text("[[[x]]]] tail"), "]] tail");
  // C2 A0 is the no-break space in UTF-8; it collapses together with the tab and newline around
  // it.
  EXPECT_EQ(normalize_item_text("a\t\n\xC2\xA0 b"), "a b");
  // Each terminator closes a sentence, so "Done..." counts as three, which matters when a window
  // drops sentences by number. A tail without a terminator is still kept.
  EXPECT_EQ(cut_sentences("Done... Next one! Why? rest"),
            (std::vector<std::string>{"Done.", ".", ".", "Next one!", "Why?", "rest"}));
  EXPECT_TRUE(cut_sentences("").empty());
}

TEST(TechniqueText, WindowKeepsTheMiddle) {
  struct Case {
    int sentences;
    std::string expect_first;  // first kept sentence
    size_t expect_count;
  };
  // Trimming starts above 5 + 5 sentences. Ten are all kept, eleven leave 11 - 5 - 5 = 1, the
  // sixth, and twenty leave the sixth to the fifteenth.
  const std::vector<Case> cases = {{10, "sentence 1.", 10}, {11, "sentence 6.", 1}, {12, "sentence 6.", 2},
                                   {20, "sentence 6.", 10}, {1, "sentence 1.", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentences);
    auto body = technique_body(numbered_sentences(c.sentences, "", {}), SentenceWindow{5, 5});
    ASSERT_TRUE(body);
    // The expected prefix is lower case because technique_body lowers the text. Its full stop
    // keeps "sentence 1." from matching "sentence 10.".
    EXPECT_EQ(body->substr(0, c.expect_first.size()), c.expect_first);
    EXPECT_EQ(cut_sentences(*body).size(), c.expect_count);
  }
  // Text that normalises to nothing gives no body at all rather than an empty one.
  EXPECT_FALSE(technique_body(" \n\t ", SentenceWindow{5, 5}));
  EXPECT_FALSE(technique_body("[[only hidden]]", SentenceWindow{5, 5}));
}

TEST(TechniqueText, PhraseMatching) {
  const std::vector<TechRule> rules = {
      {"T1003", "Credential Dumping", {"Credential_Dumping"}},
      {"T1550", "Pass the Hash", {"pass-the-hash"}},
      {"T1566", "Phishing", {"nothing here", "SPEAR-phishing"}},
      {"T1566", "Phishing (second rule)", {"spear phishing"}},
      {"T1059", "Command Interpreter", {}},
  };
  // Hyphens and underscores in a phrase stand for spaces, but the text is taken as it is:
  // "pass-the-hash" looks for "pass the hash" and misses the hyphenated form. T1566 is reported
  // once, under the first rule that matches.
  auto found = match_techniques(rules, "they used credential dumping, pass-the-hash and spear phishing.");
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"T1003", "Credential Dumping"},
                                                                      {"T1566", "Phishing"}}));
  auto any = match_techniques({{"T1", "Any", {""}}}, "x.");
  EXPECT_EQ(any.size(), 1u);
}

// Two rules share T1566 under different names, so a test can see which name is stored and that the
// id is not counted twice.
class MapItem : public testing::Test {
 protected:
  void SetUp() override {
    map_path = tmp.write("attack_map.yaml", R"(
- technique_id: T1566
  technique_name: Phishing
  phrases: [spear-phishing]
- technique_id: T1003
  technique_name: OS Credential Dumping
  phrases: [mimikatz, lsass]
- technique_id: T1566
  technique_name: Phishing again
  phrases: [attachment]
- technique_id: T9999
  technique_name: Hidden
  phrases: [secretword]
)").string();
  }

  // Passing nullopt makes an item without content. The id is read straight after the insert,
  // before another insert on this connection can change it.
  int64_t add_item(const std::string& url, const std::optional<std::string>& content) {
    auto st = d.db().prepare("INSERT INTO items(source, source_url, item_url, content) VALUES ('s', 'u', ?1, ?2)");
    EXPECT_TRUE(st);
    st->bind(1, url).bind(2, content);
    EXPECT_TRUE(st->run());
    return d.db().last_insert_rowid();
  }

  Result<size_t> map(int64_t id) { return map_item_techniques(d.db(), id, SentenceWindow{5, 5}, map_path); }

  TempDir tmp;
  TestDb d;
  std::string map_path;
};

TEST_F(MapItem, StoresFoundTechniquesOnce) {
  // 12 sentences: only the sixth and seventh are matched; the bracketed word never is.
  std::string content = numbered_sentences(5, "", {}) + "Spear phishing with an [[secretword]] attachment. " +
                        "They ran Mimikatz.\n" + numbered_sentences(5, "secretword", {5});
  int64_t id = add_item("https://a/1", content);
  auto first = map(id);
  ASSERT_TRUE(first) << format_error_report(first.error());
  // Three rules match the two kept sentences, but two of them share T1566, so two rows are stored.
  EXPECT_EQ(*first, 2u);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM item_techniques WHERE item_id = " + std::to_string(id)), 2);
  EXPECT_EQ(d.scalar("SELECT count(*) FROM item_techniques WHERE technique_name = 'Phishing'"), 1);
  auto second = map(id);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);
}

TEST_F(MapItem, TrimsTheFirstAndLastFiveSentences) {
  // 20 sentences: the phrase only in the first five and the last five never maps the item.
  int64_t id = add_item("https://a/2", numbered_sentences(20, "lsass", {1, 2, 3, 4, 5, 16, 17, 18, 19, 20}));
  auto r = map(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  // Ten sentences do not exceed 5 + 5, so nothing is trimmed and the phrase in the first one
  // counts.
  int64_t short_id = add_item("https://a/3", numbered_sentences(10, "lsass", {1}));
  r = map(short_id);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 1u);
}

// Missing content and an unknown id are both successes with a count of zero, not errors.
TEST_F(MapItem, NoItemOrNoContentGivesZero) {
  int64_t empty = add_item("https://a/4", std::nullopt);
  for (int64_t id : {empty, int64_t{424242}}) {
    SCOPED_TRACE(id);
    auto r = map(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
  }
  EXPECT_EQ(d.scalar("SELECT count(*) FROM item_techniques"), 0);
}

TEST_F(MapItem, ErrorsCarryTheirContext) {
  int64_t id = add_item("https://a/5", "spear phishing.");
  auto missing = map_item_techniques(d.db(), id, SentenceWindow{5, 5}, (tmp.path() / "absent.yaml").string());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), testing::StartsWith("failed to read attack map yaml at '"));

  // The trigger makes the insert itself fail, after the map has loaded and a phrase has matched.
  ASSERT_TRUE(d.db().exec("CREATE TRIGGER no_tech BEFORE INSERT ON item_techniques "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  auto refused = map(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "failed to upsert item_techniques");
  EXPECT_EQ(refused.error().root().message(), "refused");
  // A failed store must not leave its transaction open on the connection the caller goes on using.
  EXPECT_FALSE(d.db().in_transaction());
}

TEST_F(MapItem, CommandPrintsTheCount) {
  // The command reads "attack_map.yaml" from the current folder when the config folder has none.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  int64_t id = add_item("https://a/6", "They ran mimikatz.");
  CaptureStdout();
  auto first = run_update_techniques(d.db(), id);
  auto second = run_update_techniques(d.db(), id);
  std::string printed = GetCapturedStdout();
  // Restored before the ASSERT lines: a failing one leaves the function, and the working folder
  // belongs to the whole process, so later tests would run in the wrong place.
  std::filesystem::current_path(old);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(printed, "Inserted 1 techniques\nInserted 0 techniques\n");
}

}  // namespace
}  // namespace vt::mitre_tech
