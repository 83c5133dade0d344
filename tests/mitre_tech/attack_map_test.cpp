/*
 * Checks that a technique map in YAML loads into rules or fails with a clear error chain, and
 * which copy of the map is chosen. The loading tests pass a path to load_attack_map and look at
 * the rules or at two levels of error: the outer message tells a failed read from a failed parse,
 * and its cause gives the reason. The last test changes what lies in a config folder between calls
 * to resolve_attack_map_path, so its steps depend on their order.
 */
#include "engine/mitre_tech/attack_map.hpp"
#include "shared/result.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vt::mitre_tech {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::HasSubstr;

// Covers what the loader tolerates: an unknown key is skipped, the bare number 42 becomes the text
// "42", and a `phrases:` key with no value gives an empty list. Leaving that key out altogether is
// an error, as a later test shows.
TEST(AttackMap, LoadsRulesInFileOrder) {
  TempDir tmp;
  auto path = tmp.write("attack_map.yaml", R"(# phrase rules
- technique_id: T1566
  technique_name: Phishing
  phrases: [spearphishing, "malicious attachment"]
  comment: ignored
- technique_id: "T1003"
  technique_name: OS Credential Dumping
  phrases:
    - credential_dumping
    - 42
- technique_id: T0000
  technique_name: Never
  phrases:
)");
  auto rules = load_attack_map(path.string());
  ASSERT_TRUE(rules) << format_error_report(rules.error());
  ASSERT_EQ(rules->size(), 3u);
  EXPECT_EQ((*rules)[0].technique_id, "T1566");
  EXPECT_EQ((*rules)[0].phrases, (std::vector<std::string>{"spearphishing", "malicious attachment"}));
  EXPECT_EQ((*rules)[1].technique_name, "OS Credential Dumping");
  EXPECT_EQ((*rules)[1].phrases, (std::vector<std::string>{"credential_dumping", "42"}));
  EXPECT_TRUE((*rules)[2].phrases.empty());

  // An empty sequence is a valid map without rules, unlike a file holding nothing but comments,
  // which is rejected below.
  auto empty = load_attack_map(tmp.write("empty_list.yaml", "[]\n").string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(AttackMap, MissingFileNamesThePath) {
  auto r = load_attack_map("no/such/attack_map.yaml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "failed to read attack map yaml at 'no/such/attack_map.yaml'");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(), "No such file or directory (os error 2)");

  // The map is UTF-8 text: other bytes fail the read, not the parse.
  TempDir tmp;
  // 0xE9 opens a three-byte sequence in UTF-8, but the `]` after it cannot continue one, so the
  // text is malformed.
  auto latin1 = tmp.write("attack_map.yaml",
                          "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [caf\xe9]\n");
  r = load_attack_map(latin1.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), fmt::format("failed to read attack map yaml at '{}'", latin1.string()));
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_THAT(r.error().cause()->message(), HasSubstr("valid UTF-8"));
}

TEST(AttackMap, InvalidMapsFailWithTheParseContext) {
  struct Case {
    const char* name;
    const char* text;
    // Part of the inner message, matched as a substring because the parser may add a position or a
    // path around it.
    const char* cause;
  };
  // Positions in the list count from zero: when the second element lacks its id, the cause says
  // [1]. Values are not coerced between shapes, so a lone text under `phrases` is not taken as a
  // list of one.
  const std::vector<Case> cases = {
      {"bad yaml", "- technique_id: [unclosed\n", ""},
      {"no document", "", "no YAML document"},
      {"comments only", "# nothing here\n", "no YAML document"},
      {"two documents", "[]\n---\n[]\n", "more than one document"},
      {"top level mapping", "technique_id: T1\n", "expected a sequence"},
      {"element is text", "- T1566\n", "invalid type: string `T1566`, expected struct TechRule"},
      {"missing name", "- technique_id: T1\n  phrases: []\n", "[0]: missing field `technique_name`"},
      {"missing phrases", "- technique_id: T1\n  technique_name: n\n", "missing field `phrases`"},
      {"missing id in second", "- {technique_id: T1, technique_name: n, phrases: []}\n- {technique_name: n, phrases: []}\n",
       "[1]: missing field `technique_id`"},
      {"repeated id", "- technique_id: T1\n  technique_id: T2\n  technique_name: n\n  phrases: []\n",
       "duplicate field `technique_id`"},
      {"key is a list", "- [a]: 1\n  technique_id: T1\n  technique_name: n\n  phrases: []\n",
       "expected field identifier"},
      {"phrases text", "- {technique_id: T1, technique_name: n, phrases: phishing}\n", "expected a sequence"},
      {"id is a list", "- {technique_id: [T1], technique_name: n, phrases: []}\n", "expected a string"},
      {"stray comma line", "- {technique_id: T1, technique_name: n, phrases: []}\n,\n", "at line 2 column 1"},
      {"prose after the list", "- {technique_id: T1, technique_name: n, phrases: []}\nSee above.\n", "at line 2"},
  };
  // The cases share one folder and one file name, so each write has to replace the text of the
  // case before.
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = load_attack_map(tmp.write("attack_map.yaml", c.text).string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "failed to parse attack_map.yaml");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_THAT(r.error().cause()->message(), HasSubstr(c.cause));
  }
}

TEST(AttackMap, ConfigCopyWinsOverTheGivenName) {
  TempDir tmp;
  fs::path config = tmp.path() / "config";
  EXPECT_EQ(resolve_attack_map_path("attack_map.yaml", config), "attack_map.yaml");
  // A dangling link is nothing there.
  fs::create_directories(config);
  // The target comes first and the link second; gone.yaml is never created, which leaves the link
  // dangling.
  fs::create_symlink(config / "gone.yaml", config / "attack_map.yaml");
  EXPECT_EQ(resolve_attack_map_path("attack_map.yaml", config), "attack_map.yaml");
  // The link has to go first, since an ordinary open for writing follows it and would create
  // gone.yaml instead.
  fs::remove(config / "attack_map.yaml");
  tmp.write("config/attack_map.yaml", "[]");
  EXPECT_EQ(resolve_attack_map_path("attack_map.yaml", config), (config / "attack_map.yaml").string());
  // Without a config folder the given name comes back, although the copy written above still
  // exists.
  EXPECT_EQ(resolve_attack_map_path("attack_map.yaml", std::nullopt), "attack_map.yaml");
}

}  // namespace
}  // namespace vt::mitre_tech
