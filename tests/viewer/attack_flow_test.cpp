/*
 * Checks the text logic behind an attack-flow card without drawing anything: splitting a sentence
 * into highlighted runs, turning a confidence into a bar and a label, telling specific terms from
 * generic ones, and building the card's lines from a node. Most tests are tables of inputs and
 * exact results, with the input or a case name printed on failure. The last test stores rows in a
 * test database and reads them through load_attack_flow, which must give no value for broken JSON,
 * a wrong storage type, a missing row or a missing table.
 */
#include "viewer/core/attack_flow.hpp"

#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

namespace vt::viewer {
namespace {

HighlightRun normal(std::string s) {
  return {std::move(s), false};
}
// The text is spelled as in the sentence, not as in the term that matched it.
HighlightRun lit(std::string s) {
  return {std::move(s), true};
}

TEST(AttackFlowCard, HighlightRuns) {
  struct Case {
    std::string name;
    std::string sentence;
    std::vector<std::string> terms;
    // The run texts of a case joined together give back the sentence, so nothing may be dropped or
    // repeated at a boundary. An empty sentence has no runs at all, not one empty run.
    std::vector<HighlightRun> runs;
  };
  const std::string beacons = "Operators used Cobalt Strike beacons.";
  // Position decides before term order: in the second case "strike beacons" starts at offset 22
  // and "beacons" at 29, so the later term in the list wins. In "xİy" the match for "xi" ends
  // inside the lower-cased form of İ, and the run is widened to the whole stored letter, since
  // half of it cannot be shown.
  const std::vector<Case> cases = {
      {"one term, letter case of the sentence kept",
       beacons,
       {"cobalt strike"},
       {normal("Operators used "), lit("Cobalt Strike"), normal(" beacons.")}},
      {"the earliest start wins",
       beacons,
       {"beacons", "strike beacons"},
       {normal("Operators used Cobalt "), lit("Strike beacons"), normal(".")}},
      {"an equal start: the first term keeps it, the search goes on after it",
       beacons,
       {"cobalt", "cobalt strike"},
       {normal("Operators used "), lit("Cobalt"), normal(" Strike beacons.")}},
      {"every occurrence, runs back to back",
       "PowerShell ran; powershell again.",
       {"powershell", "ran"},
       {lit("PowerShell"), normal(" "), lit("ran"), normal("; "), lit("powershell"), normal(" again.")}},
      {"a match at the very end", "ends with c2", {"C2"}, {normal("ends with "), lit("c2")}},
      {"empty terms ignored, generic terms still highlight",
       "via c2 servers",
       {"", "c2"},
       {normal("via "), lit("c2"), normal(" servers")}},
      {"no term matches", beacons, {"mimikatz"}, {normal(beacons)}},
      {"no terms", beacons, {}, {normal(beacons)}},
      {"an empty sentence", "", {"x"}, {}},
      {"non-ASCII letters lower-cased", "ÜBER Loader", {"über"}, {lit("ÜBER"), normal(" Loader")}},
      // Lower-casing İ (2 bytes) gives i + combining dot (3 bytes): the match still maps onto
      // the sentence as stored.
      {"a letter whose lower case is longer",
       "İSTANBUL Stealer and more",
       {"stealer"},
       {normal("İSTANBUL "), lit("Stealer"), normal(" and more")}},
      {"a term ending inside a grown letter", "xİy", {"xi"}, {lit("xİ"), normal("y")}},
      {"a final sigma lower-cases by context", "ΟΔΟΣ ΣΑΣ", {"οδος"}, {lit("ΟΔΟΣ"), normal(" ΣΑΣ")}},
  };
  for (const Case& c : cases) {
    // Comparing whole vectors also catches a run that was split in two or an extra empty one,
    // which comparing the joined text would miss.
    EXPECT_EQ(highlight_runs(c.sentence, c.terms), c.runs) << c.name;
  }
}

// The value is clamped to 0..1 first, then turned into a whole percentage for the text.
TEST(AttackFlowCard, ConfidenceRounding) {
  struct Case {
    float confidence;
    // Clamped but not rounded: 0.999 stays 0.999 here although its text says 100%.
    float fraction;
    std::string text;
  };
  // Ties show the rounding rule: 0.125 gives 12.5 and goes down to 12, while 0.375 gives 37.5 and
  // goes up to 38. Rounding halves up would turn the first into 13.
  const std::vector<Case> cases = {
      {1.7f, 1.0f, "Confidence: 100%"},
      {-0.2f, 0.0f, "Confidence: 0%"},
      {0.82f, 0.82f, "Confidence: 82%"},
      {0.125f, 0.125f, "Confidence: 12%"},
      {0.375f, 0.375f, "Confidence: 38%"},
      {0.875f, 0.875f, "Confidence: 88%"},
      {1.0f, 1.0f, "Confidence: 100%"},
      {0.0f, 0.0f, "Confidence: 0%"},
      // In 32-bit float 0.025 * 100 is exactly 2.5 (in 64-bit it is a little more) and 0.015 * 100
      // exactly 1.5: halves go to the even neighbour.
      {0.025f, 0.025f, "Confidence: 2%"},
      {0.015f, 0.015f, "Confidence: 2%"},
      {0.045f, 0.045f, "Confidence: 4%"},
      {0.999f, 0.999f, "Confidence: 100%"},
  };
  for (const Case& c : cases) {
    const ConfidenceBar bar = confidence_bar(c.confidence);
    EXPECT_EQ(bar.text, c.text) << c.confidence;
    // Exact equality is fine for floats here, because a value in range passes through unchanged
    // and one outside becomes exactly 0 or 1.
    EXPECT_EQ(bar.fraction, c.fraction) << c.confidence;
  }
}

// A term is generic only if the whole of it equals a known generic phrase, ignoring letter case.
// "c2 server" merely contains one and stays specific, and so does the empty string.
TEST(AttackFlowCard, SpecificTerms) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"c2", false},
      {"C2", false},
      {"Command and Control", false},
      {"RANSOMWARE", false},
      {"reconnaissance", false},
      {"Cobalt Strike", true},
      {" c2", true},  // no trimming
      {"c2 server", true},
      {"", true},
      {"exfil", true},
  };
  for (const auto& [term, specific] : cases) {
    EXPECT_EQ(is_specific_flow_term(term), specific) << term;
  }
  // The filter drops generic terms and does nothing else: order is kept, and repeats stay, whether
  // they are identical or differ in letter case.
  EXPECT_EQ(filter_matched_terms({"Cobalt Strike", "c2", "cobalt strike", "Cobalt Strike"}),
            (std::vector<std::string>{"Cobalt Strike", "cobalt strike", "Cobalt Strike"}));
}

// Kinds are matched exactly, unlike the generic terms above. A capital letter or a trailing space
// is enough to get the same fallback icon as a missing kind.
TEST(AttackFlowCard, Icons) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"delivery", "📧"},
      {"execution", "⚡"},
      {"payload", "📦"},
      {"malware", "🧬"},
      {"c2", "🌐"},
      {"persistence", "🔁"},
      {"credential_access", "🔑"},
      {"discovery", "🔎"},
      {"lateral_movement", "↔"},
      {"exfiltration", "📤"},
      {"impact", "💥"},
      {"Delivery", "◆"},
      {"c2 ", "◆"},
      {std::nullopt, "◆"},
  };
  for (const auto& [kind, icon] : cases) {
    EXPECT_EQ(flow_phase_icon(kind), icon) << kind.value_or("(none)");
  }
}

// One node is changed step by step, so an expectation depends on the fields set before it; moving
// a block changes what it tests.
TEST(AttackFlowCard, Lines) {
  UiFlowNode node;
  node.label = "Command and control";
  node.kind = "c2";
  // Without a stored order the step number is the index plus one: index 4 shows as 5.
  EXPECT_EQ(flow_card_heading(node, 0), "🌐 1. Command and control");
  EXPECT_EQ(flow_card_heading(node, 4), "🌐 5. Command and control");
  // A stored order replaces the index and is shown as it is, with nothing added.
  node.order = 7;
  EXPECT_EQ(flow_card_heading(node, 0), "🌐 7. Command and control");
  // The id uses the same step number as the heading, so the two stay in step when a stored order
  // is present. A missing kind becomes "unknown".
  EXPECT_EQ(evidence_section_id(flow_step_number(node, 0), node.kind), "attack_flow_evidence_7_c2");
  EXPECT_EQ(evidence_section_id(2, std::nullopt), "attack_flow_evidence_2_unknown");

  // The title line.
  EXPECT_EQ(flow_card_title(node), std::nullopt);
  // A title that only repeats the label, or is blank, gives no title line. The comparison does not
  // trim, so one trailing space makes the title count as different, and it is returned with that
  // space.
  node.title = "Command and control";
  EXPECT_EQ(flow_card_title(node), std::nullopt);
  node.title = " \t ";
  EXPECT_EQ(flow_card_title(node), std::nullopt);
  node.title = "Command and control ";
  EXPECT_EQ(flow_card_title(node), "Command and control ");

  // The terms line: specific terms, else nothing; the detail only without any terms.
  node.detail = "Observed: X";
  EXPECT_EQ(flow_card_terms_line(node), "Observed: X");
  // Both terms are generic, so nothing is left to show. The detail set above is still there but
  // does not step in, because the node does have terms.
  node.matched_terms = std::vector<std::string>{"phishing", "Email"};
  EXPECT_EQ(flow_card_terms_line(node), std::nullopt);
  node.matched_terms = std::vector<std::string>{"Cobalt Strike", "c2", "cobalt strike"};
  EXPECT_EQ(flow_card_terms_line(node), "Matched: Cobalt Strike, cobalt strike");
  node.matched_terms.reset();
  node.detail.reset();
  EXPECT_EQ(flow_card_terms_line(node), std::nullopt);
}

TEST(AttackFlowLoad, StoredRows) {
  test::TestDb tdb;
  const int64_t good = tdb.add_item("https://a/good");
  const int64_t blob = tdb.add_item("https://a/blob");
  const int64_t number = tdb.add_item("https://a/number");
  const int64_t broken = tdb.add_item("https://a/broken");
  const int64_t none = tdb.add_item("https://a/none");
  auto st = tdb.db().prepare(
      "INSERT INTO item_attack_flows(item_id, flow_json, generated_at, source) VALUES (?1, ?2, 'now', "
      "'test')");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind(1, good).bind(2, R"([{"label":"Execution","kind":"execution"}])").run());
  // SQLite refuses new values on a statement that has been stepped and not reset, so the reset
  // comes before the second bind.
  st->reset();
  // The comma after the only element makes the JSON invalid. The whole flow is then rejected, not
  // cut down to the step that could be read.
  ASSERT_TRUE(st->bind(1, broken).bind(2, R"([{"label":"Execution"},])").run());
  // Both values are written as SQL literals because the type they are stored with matters: a blob
  // literal stays a blob even in a TEXT column.
  ASSERT_TRUE(
      tdb.db().exec("INSERT INTO item_attack_flows(item_id, flow_json, generated_at, source) VALUES (" +
                    std::to_string(blob) + ", X'5b5d', 'now', 'test'), (" + std::to_string(number) +
                    ", 42, 'now', 'test')"));
  auto flow = load_attack_flow(tdb.db(), good);
  ASSERT_TRUE(flow);
  ASSERT_EQ(flow->size(), 1u);
  EXPECT_EQ((*flow)[0].label, "Execution");
  EXPECT_FALSE(load_attack_flow(tdb.db(), blob)) << "a blob is not text";
  EXPECT_FALSE(load_attack_flow(tdb.db(), broken));
  EXPECT_FALSE(load_attack_flow(tdb.db(), none));
  // flow_json is declared TEXT, so a stored number reads back as the text "42": not an array.
  EXPECT_FALSE(load_attack_flow(tdb.db(), number));
  // This comes last because the loads above need the table. The same item loaded fine earlier, so
  // only the missing table can explain the failure.
  ASSERT_TRUE(tdb.db().exec("DROP TABLE item_attack_flows"));
  EXPECT_FALSE(load_attack_flow(tdb.db(), good)) << "a missing table";
}

}  // namespace
}  // namespace vt::viewer
