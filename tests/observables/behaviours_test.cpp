/*
 * Checks how sentences of a report become scored behaviours. Most tests go through infer, which
 * extracts observables from a text and hands both to infer_behaviors; the expected type, evidence,
 * artifacts and score show which matches were made. The later tests call the building blocks
 * directly: quote and space normalising, the filter for candidate sentences, the command line test
 * and the keyword tables. Scores are exact sums, so a changed weight or keyword can move several
 * expectations at once.
 */
#include "engine/observables/behaviours.hpp"
#include "engine/observables/keyword_tables.hpp"
#include "engine/observables/observables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::observables {
namespace {

using Strings = std::vector<std::string>;

// The observables come from the same text, so the links between them and a sentence are tested
// along with the inference.
std::vector<Behavior> infer(const std::string& text) {
  return infer_behaviors(text, extract_observables(text));
}

const Strings k_process_fields{"Image", "CommandLine", "ParentImage"};

// Compares the whole struct, so fields not set here, such as artifacts and command_lines, must
// keep their defaults. The type joins action, object and intent: create, scheduled_task,
// persistence.
TEST(InferBehaviors, TheScheduledTaskSentence) {
  const std::string text = "The malware creates a scheduled task that runs every hour for persistence.";
  Behavior expect;
  expect.behavior_type = "create_scheduled_task_persistence";
  expect.logsource_product = "windows";
  expect.logsource_category = "process_creation";
  expect.sigma_fields = k_process_fields;
  expect.attack_tags = {"attack.persistence", "attack.t1053.005"};
  expect.evidence = text;
  expect.source_observables = {"scheduled_task=scheduled task that runs every hour for persistence."};
  expect.score = 72;
  expect.confidence = 0.72f;
  EXPECT_EQ(infer(text), std::vector<Behavior>{expect});
}

TEST(InferBehaviors, CommandLinePiecesAndPairs) {
  // The line, its first piece (collapsed into the line) and the pair of its two pieces (kept:
  // it neither contains the line nor shares eight words with it).
  const std::string line = "schtasks /create /tn Updater /tr C:\\Users\\Public\\up.exe /sc hourly";
  const std::string piece = "schtasks /create /tn Updater /tr C:\\Users\\Public\\up";
  // The text is also split at the dot in up.exe, and the pair joins both pieces again with ". ".
  // That extra space is why the pair isn't a substring of the line. Of words with four bytes or
  // more they share just four: schtasks, /create, Updater and hourly.
  const std::string pair = "schtasks /create /tn Updater /tr C:\\Users\\Public\\up. exe /sc hourly";
  auto found = infer(line);
  ASSERT_EQ(found.size(), 2u);

  EXPECT_EQ(found[0].behavior_type, "create_scheduled_task");
  EXPECT_EQ(found[0].attack_tags, Strings{"attack.t1053.005"});
  // The line has to win over its piece: if the piece took its place, the pair would contain it and
  // collapse as well, leaving one result.
  EXPECT_EQ(found[0].evidence, line);
  EXPECT_EQ(found[0].artifacts, (Strings{"up.exe", "C:\\Users\\Public\\up.exe"}));
  EXPECT_EQ(found[0].command_lines, (Strings{line, piece}));
  EXPECT_EQ(found[0].source_observables, (Strings{"command_line=" + line, "scheduled_task=Updater /tr C",
                                                  "artifact=up.exe", "artifact=C:\\Users\\Public\\up.exe"}));
  EXPECT_EQ(found[0].score, 84);  // 40 + 20 two artifacts + 12 two observables + 12 concrete
  EXPECT_FLOAT_EQ(found[0].confidence, 0.84f);

  EXPECT_EQ(found[1].evidence, pair);
  // The path is matched across the added space, and "up.exe" no longer occurs as a file name, so
  // one artifact is left instead of two.
  EXPECT_EQ(found[1].artifacts, Strings{"C:\\Users\\Public\\up. exe"});
  EXPECT_EQ(found[1].command_lines, (Strings{pair, piece}));
  // No command_line entry here: the extracted command line has "up.exe" without the space and so
  // doesn't occur in the pair.
  EXPECT_EQ(found[1].source_observables,
            (Strings{"scheduled_task=Updater /tr C", "artifact=C:\\Users\\Public\\up. exe"}));
  EXPECT_EQ(found[1].score, 75);  // 40 + 15 + 8 + 12
}

TEST(InferBehaviors, ScoreTable) {
  const std::string task = "The malware creates a scheduled task that runs every hour for persistence";
  struct Case {
    std::string name;
    std::string text;
    // A negative score marks a text that must give no behaviour at all.
    int32_t score;
  };
  // The task text has 73 bytes; a space, 25 z and the full stop make 100, which lifts 72 to 76.
  // The long text has 52 + 207 + 1 = 260 bytes and reaches 40 - 12 + 12 + 7 = 47. At 249 bytes it
  // gets the smaller bonus of 4, which makes 44, and is dropped. The registry row is 40 + 15 for
  // one artifact + 12 for two observables + 12 concrete = 79.
  const Case cases[] = {
      {"prose marker",
       "Researchers say the malware creates a scheduled task that runs every hour for persistence.", 47},
      {"100 bytes", task + " " + std::string(25, 'z') + ".", 76},
      {"99 bytes", task + " " + std::string(24, 'z') + ".", 72},
      // No intent, artifact or observable: -12, offset by concrete (+12) and 250 bytes (+7).
      {"long and bare", "The tool creates a process after a select statement " + std::string(207, 'z') + ".",
       47},
      {"long and bare, 249 bytes",
       "The tool creates a process after a select statement " + std::string(196, 'z') + ".", -1},
      // Two artifacts, no observables: +20 for the artifacts, none for their entries.
      {"two artifacts", "The dropper writes drv.sys and run.ps1 to the disk for later.", 72},
      // A quoted 'True' is noise; the bracket and full stop come off the registry path.
      {"registry artifact",
       "The stealer sets the value 'True' in the key "
       "(HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run).",
       79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = infer(c.text);
    if (c.score < 0) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].score, c.score);
    EXPECT_FLOAT_EQ(found[0].confidence, static_cast<float>(c.score) / 100.0f);
    EXPECT_EQ(found[0].evidence, c.text);
  }
  auto two = infer("The dropper writes drv.sys and run.ps1 to the disk for later.");
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].behavior_type, "create_disk");
  EXPECT_EQ(two[0].source_observables, (Strings{"artifact=drv.sys", "artifact=run.ps1"}));
  auto reg = infer(
      "The stealer sets the value 'True' in the key "
      "(HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run).");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0].behavior_type, "modify_registry");
  EXPECT_EQ(reg[0].logsource_category, "registry_set");
  EXPECT_EQ(reg[0].artifacts, Strings{"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"});
  // The path is extracted twice, with and without its hive, and both count as observables. The
  // artifact entry is listed but adds nothing to the observable part of the score.
  EXPECT_EQ(reg[0].source_observables,
            (Strings{"registry_path=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     "registry_path=\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     "artifact=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}));
}

TEST(InferBehaviors, ObservableLinkedByItsEvidence) {
  const std::string text = "The malware creates a scheduled task that runs every hour for persistence.";
  // The value absent.exe doesn't occur in the text, so only the observable's evidence, equal to
  // the sentence, can link the two. Extraction is bypassed to get such an input.
  const std::vector<Observable> given{{"process", "absent.exe", text, 0.9f}};
  auto found = infer_behaviors(text, given);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].source_observables, Strings{"process=absent.exe"});
  EXPECT_EQ(found[0].score, 72);
}

TEST(InferBehaviors, NothingToInfer) {
  // The last text would match if its words counted, so it shows that script content is ignored.
  for (const char* text :
       {"", "Nothing of note happened in this quarter of the year.",
        "<script>var x = 'the malware creates a scheduled task for persistence';</script>"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(infer(text).empty());
  }
}

// No-break spaces, tabs and line breaks count as spaces, runs shrink to one, the ends are trimmed
// and curly quotes become straight.
TEST(BehaviorText, CandidatesAndNormalising) {
  EXPECT_EQ(normalize_quotes_and_spaces("  a\u00A0\u00A0b \u201Cc\u201D \u2018d\u2019\t\ne "),
            "a b \"c\" 'd' e");
  Strings candidates;
  std::unordered_set<std::string> seen;
  // Accepted lengths run from 25 to 1800 bytes, measured after trimming: the third text has 29
  // bytes raw and 25 trimmed. The fourth is a duplicate because seen holds lower-cased text, while
  // candidates keep their own case.
  push_behavior_sentence(candidates, seen, std::string(24, 'a'));
  push_behavior_sentence(candidates, seen, std::string(1801, 'b'));
  push_behavior_sentence(candidates, seen, "  " + std::string(25, 'c') + "  ");
  push_behavior_sentence(candidates, seen, std::string(25, 'C'));
  push_behavior_sentence(candidates, seen, std::string(1800, 'd'));
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], std::string(25, 'c'));
  EXPECT_TRUE(seen.contains(std::string(25, 'c')));
}

TEST(BehaviorText, CommandLineTest) {
  struct Case {
    const char* text;
    bool expect;
  };
  // A tool name alone isn't enough. The false rows have no argument, only a plain word after the
  // name, a word before the switch, or a full stop at the end as in prose.
  const Case cases[] = {
      {"curl -o x http://a", true},  {"bitsadmin /transfer j x", true},
      {"pwsh -nop -c x", true},      {"wevutil cl security /q", true},
      {"run.exe x\\y", true},        {"powershell -enc AAA.", false},
      {"notepad.exe readme", false}, {"powershell allows -x", false},
      {"curl.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_command_line(c.text), c.expect) << c.text;
  }
}

TEST(KeywordTables, BestRow) {
  struct Case {
    std::string text;
    const KeywordTable* table;
    std::optional<std::string_view> expect;
  };
  // Keywords match anywhere inside a word. The row with more hits wins, then the one with the
  // longer keyword, then the earlier one, so reordering a table can change results.
  const Case cases[] = {
      {"an asset", &action_table(), "modify"},  // "set" inside a word
      {"knowledge", &category_table(), "browser"},     {"ABC2X", &category_table(), "network_connection"},
      {"spawn installs", &action_table(), "create"},  // more hits
      {"runs register", &action_table(), "create"},   // one hit each, the longer keyword
      {"runs and adds", &action_table(), "execute"},  // full tie: the earlier row
      {"nothing here", &action_table(), std::nullopt}, {"", &intent_table(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(best_keyword_category(c.text, *c.table), c.expect) << c.text;
  }
  // Pins the table sizes, so adding or removing a row means updating these numbers too.
  EXPECT_EQ(action_table().size(), 10u);
  EXPECT_EQ(category_table().size(), 17u);
  EXPECT_EQ(intent_table().size(), 7u);
}

}  // namespace
}  // namespace vt::observables
