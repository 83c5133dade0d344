/*
 * Checks how stored rules become files: one file for each rule in a subfolder named after its
 * kind, and a bundle beside that subfolder. The first tests cover name cleaning and call the
 * export functions directly with a target folder. The later ones go through the app actions, which
 * choose a time-stamped folder under exports, open it afterwards and put the outcome into the
 * status line. For those, the fixture replaces the clock and the process starter and moves the
 * working directory into the temp folder.
 */
#include "viewer/core/rule_export.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/intents.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

namespace vt::viewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The clock for the export actions. The folder name must read 073015: the 900 milliseconds are cut
// off, not rounded up to 16 seconds.
const Timestamp k_now =
    sys_days{year{2025} / 1 / 7} + hours{7} + minutes{30} + seconds{15} + milliseconds{900};

TEST(RuleNames, Sanitised) {
  const std::string long_name(10'000, 'L');
  struct Case {
    std::string name;
    std::string stem;
  };
  const std::vector<Case> cases = {
      {"APT29 loader!", "APT29_loader_"},
      {"\xC3\x89motet", "_motet"},  // one character, one "_"
      {"???", "yara_rule"},
      {"", "yara_rule"},
      {"___", "yara_rule"},
      {"rule.txt", "rule.txt"},
      {"_keep_", "_keep_"},
      {"../../x", ".._.._x"},
      {"a/b\\c\x01\n", "a_b_c__"},
      {"\xFF\xFE", "yara_rule"},
      {long_name, std::string(k_max_rule_stem_chars, 'L')},
      // Cut by characters, before the replacement: 99 letters and the first of the accents.
      {std::string(99, 'x') + "\xC3\xA9\xC3\xA9", std::string(99, 'x') + "_"},
  };
  for (const Case& c : cases) {
    // The message shows only the first 40 bytes, so the 10,000-letter case does not flood the
    // output.
    EXPECT_EQ(sanitize_rule_name(c.name, "yara_rule"), c.stem) << c.name.substr(0, 40);
  }
}

// A database with artifacts, and the export written into a temp folder.
class RuleExportTest : public testing::Test {
 protected:
  // m_item is added first and so has the lower id; the bundle order test depends on that.
  void SetUp() override {
    m_item = m_db.add_item("https://src.example/a");
    m_other = m_db.add_item("https://src.example/b");
  }
  // An absent name is stored as NULL, which the export treats differently from an empty one.
  void add(int64_t item, const std::string& kind, const std::optional<std::string>& name,
           const std::string& content) {
    auto st =
        m_db.db().prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, item).bind(2, kind).bind(3, name).bind(4, content).run());
  }
  std::vector<std::string> files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted; expected lists must be
    // sorted as well.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder() const { return m_db.dir().file("out"); }
  test::TestDb m_db;
  int64_t m_item = 0;
  int64_t m_other = 0;
};

TEST_F(RuleExportTest, NamesAreDeduplicatedAndStayInTheFolder) {
  const std::string long_name(10'000, 'n');
  // Rows are handled in this order. The second "a" cannot become a_1, which a rule of that name
  // already took, so it becomes a_2. The unnamed rule gets rule_6 from its position counted from
  // zero, while an empty name falls back to yara_rule. The two long names are equal once cut, so
  // the later one gets "_1" after the full-length stem.
  add(m_item, "yara", "loader", "rule loader1 {}");
  add(m_item, "yara", "loader", "rule loader2 {}");
  add(m_item, "yara", "loader", "rule loader3 {}");
  add(m_item, "yara", "a_1", "rule a1 {}");
  add(m_item, "yara", "a", "rule a {}");
  add(m_item, "yara", "a", "rule a_again {}");
  add(m_item, "yara", std::nullopt, "rule unnamed {}");
  add(m_item, "yara", "../../x", "rule escape {}");
  add(m_item, "yara", long_name, "rule long1 {}");
  add(m_item, "yara", long_name + "tail", "rule long2 {}");
  add(m_item, "yara", "???", "rule q1 {}");
  add(m_item, "yara", "", "rule q2 {}");
  // The kind is compared with its case, so "YARA" is left out.
  add(m_item, "YARA", "upper", "not exported");
  add(m_item, "suricata", "s", "not exported");
  auto bundle = export_yara_files(m_db.db(), folder());
  ASSERT_TRUE(bundle) << bundle.error().message();
  EXPECT_EQ(*bundle, folder() / "yara_bundle.yar");
  const std::string n100(k_max_rule_stem_chars, 'n');
  std::vector<std::string> expected = {"loader.yar",  "loader_1.yar",  "loader_2.yar",  "a_1.yar",
                                       "a.yar",       "a_2.yar",       "rule_6.yar",    ".._.._x.yar",
                                       n100 + ".yar", n100 + "_1.yar", "yara_rule.yar", "yara_rule_1.yar"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(folder() / "yara"), expected);
  EXPECT_EQ(files(folder()), (std::vector<std::string>{"yara", "yara_bundle.yar"}));
  EXPECT_EQ(test::read_text(folder() / "yara" / "loader_2.yar"), "rule loader3 {}");
  EXPECT_EQ(test::read_text(folder() / "yara" / (n100 + "_1.yar")), "rule long2 {}");
  // From out/yara the name "../../x" would lead to this path if its slashes survived.
  EXPECT_FALSE(fs::exists(m_db.dir().file("x.yar")));
}

TEST_F(RuleExportTest, BundlesOfTheThreeKindsInItemThenIdOrder) {
  // Added out of item order: the bundle follows item_id, then id.
  for (const char* kind : {"yara", "sigma", "snort"}) {
    add(m_other, kind, "second", "B");
    add(m_item, kind, "first", "A");
    add(m_item, kind, std::nullopt, "");
  }
  struct Case {
    RuleKind kind;
    std::string sub;
    std::vector<std::string> files;
    std::string bundle_file;
    std::string bundle;
  };
  // YARA and Snort bundles put the separator after every rule, the last and the empty one
  // included, hence two in a row after "A". Sigma instead puts "---" before each document and a
  // line break after it, so the empty rule appears as "---" and a blank line.
  const std::string yara_sep = "\n\n/* ---- next rule ---- */\n\n";
  const std::string snort_sep = "\n\n# ---- next rule ----\n\n";
  const std::vector<Case> cases = {
      {RuleKind::yara,
       "yara",
       {"first.yar", "rule_1.yar", "second.yar"},
       "yara_bundle.yar",
       "A" + yara_sep + yara_sep + "B" + yara_sep},
      {RuleKind::sigma,
       "sigma",
       {"first.yml", "second.yml", "sigma_rule_1.yml"},
       "sigma_bundle.yml",
       "---\nA\n---\n\n---\nB\n"},
      {RuleKind::snort,
       "snort",
       {"first.rules", "rule_1.rules", "second.rules"},
       "snort_bundle.rules",
       "A" + snort_sep + snort_sep + "B" + snort_sep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub);
    const fs::path out = folder() / c.sub;
    ASSERT_TRUE(export_rule_files(m_db.db(), out, c.kind));
    EXPECT_EQ(files(out / c.sub), c.files);
    EXPECT_EQ(test::read_text(out / c.bundle_file), c.bundle);
    EXPECT_EQ(test::read_text(out / c.sub / c.files[0]), "A");
  }
}

class RuleExportActionTest : public RuleExportTest {
 protected:
  void SetUp() override {
    RuleExportTest::SetUp();
    m_app.db_path = m_db.path();
    m_app.services.now = [] { return k_now; };
    // Stands in for starting a process: it records the last argument, which is the folder to show,
    // and returns m_open_result. That member is read at the time of the call, so a test can change
    // it after SetUp.
    m_app.services.desktop.start = [this](const process::ChildSpec& spec) -> Result<void> {
      m_opened.push_back(spec.args.back());
      return m_open_result;
    };
    // The actions write to the relative path "exports/...", so the working directory must be the
    // temp folder.
    m_old_cwd = fs::current_path();
    fs::current_path(m_db.dir().path());
  }
  // The working directory belongs to the whole process, so it is restored before the members, and
  // with them the temp folder, are destroyed.
  void TearDown() override { fs::current_path(m_old_cwd); }
  ViewerApp m_app;
  std::vector<std::string> m_opened;
  Result<void> m_open_result = ok();
  fs::path m_old_cwd;
};

TEST_F(RuleExportActionTest, StatusCountsTheFilesAndTheFolderIsOpened) {
  add(m_item, "sigma", "one", "title: one");
  add(m_item, "sigma", "two", "title: two");
  // The folder cannot be shown: the export still reports its success.
  m_open_result = Error("no file manager");
  apply_intent(m_app, intent::ExportRules{RuleKind::sigma});
  EXPECT_EQ(m_app.status, "\xE2\x9C\x94 SIGMA export completed (2 rules) : exports/sigma_20250107_073015");
  // The status shows the relative path, but the file manager receives the absolute one.
  EXPECT_EQ(m_opened,
            (std::vector<std::string>{(m_db.dir().path() / "exports/sigma_20250107_073015").string()}));
  // The count is what lies on disk: a second export in the same second with a .yaml file
  // already there counts it too.
  m_db.dir().write("exports/sigma_20250107_073015/sigma/extra.yaml", "x");
  m_db.dir().write("exports/sigma_20250107_073015/sigma/notes.txt", "x");
  // The clock stands still, so this export lands in the same folder and writes one.yml and two.yml
  // over the old files. With extra.yaml that makes three; notes.txt does not count.
  export_sigma_rules(m_app);
  EXPECT_EQ(m_app.status, "\xE2\x9C\x94 SIGMA export completed (3 rules) : exports/sigma_20250107_073015");
}

TEST_F(RuleExportActionTest, NoRulesGiveAnEmptyExport) {
  export_snort_rules(m_app);
  EXPECT_EQ(m_app.status, "\xE2\x9C\x94 SNORT export completed (0 rules) : exports/snort_20250107_073015");
  EXPECT_TRUE(fs::is_directory(m_db.dir().file("exports/snort_20250107_073015/snort")));
  EXPECT_EQ(test::read_text(m_db.dir().file("exports/snort_20250107_073015/snort_bundle.rules")), "");
  // An empty export is still a success, so its folder is opened too.
  EXPECT_EQ(m_opened.size(), 1u);
}

TEST_F(RuleExportActionTest, FailureTexts) {
  add(m_item, "yara", "x", "rule x {}");
  // A rule file that cannot be written: its path is a folder.
  fs::create_directories(m_db.dir().file("exports/yara_20250107_073015/yara/x.yar"));
  export_yara_rules(m_app);
  EXPECT_EQ(m_app.status, "YARA export failed: write exports/yara_20250107_073015/yara/x.yar");
  // The bundle comes after the rule files, so a failed rule file leaves none behind, and no folder
  // is opened.
  EXPECT_FALSE(fs::exists(m_db.dir().file("exports/yara_20250107_073015/yara_bundle.yar")));
  EXPECT_TRUE(m_opened.empty());

  ASSERT_TRUE(m_db.db().exec("DROP TABLE artifacts"));
  export_yara_rules(m_app);
  EXPECT_EQ(m_app.status, "YARA export failed: no such table: artifacts");

  // The artifacts table is still missing here, yet the folder error is the one reported: the
  // folder is created before the rules are read.
  m_db.dir().write("exports/snort_20250107_073015", "a file where the folder goes");
  export_snort_rules(m_app);
  EXPECT_EQ(m_app.status, "SNORT export failed: Not a directory (os error 20)");

  // The action opens its own connection from db_path, so a path into a folder that does not exist
  // fails at the open.
  m_app.db_path = m_db.dir().file("missing/ti.db");
  export_sigma_rules(m_app);
  EXPECT_EQ(m_app.status, "SIGMA export failed: DB open error: unable to open database file");
  EXPECT_TRUE(m_opened.empty());
}

}  // namespace
}  // namespace vt::viewer
