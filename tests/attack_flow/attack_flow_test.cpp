/*
 * Runs report text through the step finder and compares the steps, their JSON and the stored row
 * with exact expectations. Keywords found in the text are grouped into steps by kind, and a step
 * keeps its matched terms together with the sentences that back them. The store test passes text
 * to build_attack_flow, which must write the same JSON that flow_to_json gives for the found
 * steps. Expected terms have a fixed spelling and order that can differ from the text, so a change
 * to either shows up here.
 */
#include "engine/attack_flow/attack_flow.hpp"
#include "engine/attack_flow/phases.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vt::attack_flow {
namespace {

using Strings = std::vector<std::string>;

// Reads in binary mode so that line ends reach the byte comparison untouched. A file that does not
// open is reported without ending the test, and the result is then empty.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VT_SOURCE_DIR) + "/tests/attack_flow/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Returns a pointer into the given vector, valid only while that vector lives unchanged, or null
// when no step has the kind. Callers rule out null with ASSERT before they read through it.
const AttackFlowStep* step_of(const std::vector<AttackFlowStep>& steps, std::string_view kind) {
  for (const AttackFlowStep& s : steps) {
    if (s.kind == kind) {
      return &s;
    }
  }
  return nullptr;
}

TEST(FlowJson, GoldenBytes) {
  // Generic terms only: the label is title and detail; JSON escapes where JSON needs them.
  const std::string text =
      "The phishing lure arrived by email. The loader ran \"PowerShell\"\tfrom C:\\Temp quietly.";
  // The loader is named before PowerShell, yet the payload step comes third, so neither first
  // mention nor confidence sets the order. The second sentence backs two steps, and its closing
  // full stop is not part of the evidence.
  const std::string expect = R"([
  {
    "order": 1,
    "label": "Initial Delivery",
    "title": "Initial Delivery",
    "detail": "Initial Delivery",
    "kind": "delivery",
    "confidence": 0.75,
    "matched_terms": [
      "phishing",
      "email"
    ],
    "evidence": [
      {
        "sentence": "The phishing lure arrived by email",
        "matched_terms": [
          "phishing",
          "email"
        ]
      }
    ]
  },
  {
    "order": 2,
    "label": "Execution",
    "title": "PowerShell",
    "detail": "Observed: PowerShell",
    "kind": "execution",
    "confidence": 0.82,
    "matched_terms": [
      "PowerShell"
    ],
    "evidence": [
      {
        "sentence": "The loader ran \"PowerShell\"\tfrom C:\\Temp quietly",
        "matched_terms": [
          "PowerShell"
        ]
      }
    ]
  },
  {
    "order": 3,
    "label": "Payload Retrieval",
    "title": "Payload Retrieval",
    "detail": "Payload Retrieval",
    "kind": "payload",
    "confidence": 0.78,
    "matched_terms": [
      "loader"
    ],
    "evidence": [
      {
        "sentence": "The loader ran \"PowerShell\"\tfrom C:\\Temp quietly",
        "matched_terms": [
          "loader"
        ]
      }
    ]
  }
])";
  EXPECT_EQ(flow_to_json(find_attack_flow_steps(text)), expect);
  // Arrows, display names that the text does not spell (no evidence), 0.8 and 0.9; and
  // Evidence by term count, a clipped sentence of two-byte characters, a tab in a string.
  for (const char* name : {"intrusion_report", "credential_dump"}) {
    SCOPED_TRACE(name);
    // The match is byte for byte up to the end: the JSON stops at its closing bracket, so a final
    // line break added to a .flow.json file would fail.
    EXPECT_EQ(flow_to_json(find_attack_flow_steps(fixture(std::string(name) + ".txt"))),
              fixture(std::string(name) + ".flow.json"));
  }
  EXPECT_EQ(flow_to_json({}), "[]");
}

TEST(FlowSteps, TermsTitlesAndDetails) {
  auto steps = find_attack_flow_steps(
      "They used Cobalt Strike, Sliver and a RAT. PlugX, Remcos, njRAT and Quasar followed. The beacon "
      "talked to "
      "C2 and c&c hosts via a .url file.");
  const AttackFlowStep* malware = step_of(steps, "malware");
  ASSERT_NE(malware, nullptr);
  // Terms do not follow the text: Cobalt Strike is mentioned first but listed fifth, and Remcos is
  // reported as remcos.
  EXPECT_EQ(malware->matched_terms,
            (Strings{"PlugX", "remcos", "njrat", "quasar", "Cobalt Strike", "Sliver", "beacon", "rat"}));
  // The title joins the first three terms with the UTF-8 bytes of a right arrow.
  EXPECT_EQ(malware->title, "PlugX \xE2\x86\x92 remcos \xE2\x86\x92 njrat");
  // Eight terms matched but seven are shown: rat, which pick_title_terms drops as well, is left
  // out.
  EXPECT_EQ(malware->detail, "Observed: PlugX, remcos, njrat, quasar, Cobalt Strike, Sliver, beacon");
  const AttackFlowStep* c2 = step_of(steps, "c2");
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->matched_terms, (Strings{"C2", "beacon"}));
  EXPECT_EQ(c2->title, "beacon");
  const AttackFlowStep* delivery = step_of(steps, "delivery");
  ASSERT_NE(delivery, nullptr);
  EXPECT_EQ(delivery->matched_terms, Strings{".URL file"});
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].order, i + 1);
  }
  // rat is skipped without using up a place, then the limit of three cuts off d.
  EXPECT_EQ(pick_title_terms({"rat", "a", "b", "c", "d"}), (Strings{"a", "b", "c"}));
  EXPECT_EQ(pick_detail_terms({"Malware", "a", "COMMAND AND CONTROL"}), Strings{"a"});
}

TEST(FlowSteps, KeywordBoundaries) {
  struct Case {
    std::string text;
    std::string kind;
    Strings terms;  // empty: no step of that kind
  };
  // A keyword must stand apart from neighbouring letters, so payloads and pirate give nothing. A
  // full stop or a hyphen is a boundary: cmd.exe yields exe for one kind and cmd.exe for another,
  // and spear-phishing-themed yields both phishing and spear-phishing.
  const Case cases[] = {
      {"Several payloads arrived.", "payload", {}},
      {"A pirate site hosted it.", "malware", {}},
      {"A RAT was used.", "malware", {"rat"}},
      {"It ran cmd.exe quickly.", "payload", {"exe"}},
      {"It ran cmd.exe quickly.", "execution", {"cmd.exe"}},
      {"A spear-phishing-themed lure.", "delivery", {"phishing", "spear-phishing"}},
      {"Dumped via nanodump and procdump.", "credential_access", {"nanodump", "procdump"}},
      {"They moved using pass-the-hash and SMB.", "lateral_movement", {"SMB", "pass-the-hash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.kind);
    const auto steps = find_attack_flow_steps(c.text);
    const AttackFlowStep* step = step_of(steps, c.kind);
    if (c.terms.empty()) {
      EXPECT_EQ(step, nullptr);
    } else {
      ASSERT_NE(step, nullptr);
      EXPECT_EQ(step->matched_terms, c.terms);
    }
  }
}

TEST(FlowSteps, EvidenceChoice) {
  const std::string s29 = "Mimikatz ran on the host x123";  // 29 bytes
  const std::string s30 = "Mimikatz ran on the host x1234";
  // The opening words take 15 bytes, so 15 + 245 = 260 sits on the limit and 15 + 246 = 261 is one
  // past it. The clipped form is the first 260 characters plus three dots.
  std::string s260 = "LSASS was read " + std::string(245, 'y');
  std::string s261 = "LSASS was read " + std::string(246, 'y');
  struct Case {
    std::string name;
    std::string text;
    std::vector<FlowEvidence> expect;
  };
  // In the fifth case the first sentence has one term and gives way to two later ones with two
  // terms; those tie and keep their text order.
  const Case cases[] = {
      {"29 bytes is too short", s29 + ".", {}},
      {"30 bytes will do", s30 + ".", {{s30, {"Mimikatz"}}}},
      {"260 characters stay whole", s260 + ".", {{s260, {"LSASS"}}}},
      {"261 characters are clipped", s261 + ".", {{s261.substr(0, 260) + "...", {"LSASS"}}}},
      {"most terms first, then text order",
       "The attackers ran mimikatz on a server. Then LSASS and mimikatz ran on hosts. Later lsass and "
       "mimikatz "
       "again ran there.",
       {{"Then LSASS and mimikatz ran on hosts", {"LSASS", "Mimikatz"}},
        {"Later lsass and mimikatz again ran there", {"LSASS", "Mimikatz"}}}},
      {"a repeat is used once",
       "Mimikatz was run against the domain. Mimikatz was run against the domain. Mimikatz was run against "
       "the domain.",
       {{"Mimikatz was run against the domain", {"Mimikatz"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case also names a second phase so that the flow has two steps.
    auto steps = find_attack_flow_steps(c.text + " PowerShell.");
    // At 10 bytes the added sentence is below the 30 needed, and its term belongs to another kind,
    // so it cannot turn up in this evidence.
    const AttackFlowStep* step = step_of(steps, "credential_access");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->evidence, c.expect);
  }
}

class FlowStore : public test::OneItemTest {};

TEST_F(FlowStore, WritesReplacesAndKeepsOnOneStep) {
  const std::string text = "A phishing email dropped a loader that ran PowerShell to stage the payload.";
  // The 250 ms show how a fraction is stored; t2 has none and is written without one. It lies 100
  // seconds later, which takes 22:13:20 to 22:15:00.
  const Timestamp t1 = Timestamp(std::chrono::seconds(1'700'000'000)) + std::chrono::milliseconds(250);
  const Timestamp t2 = Timestamp(std::chrono::seconds(1'700'000'100));
  auto first = build_attack_flow(m_db.db(), m_item, text, t1);
  ASSERT_TRUE(first) << first.error().message();
  // The number returned is the count of steps: delivery, execution and payload.
  EXPECT_EQ(*first, 3u);
  auto row = [&] {
    auto st =
        m_db.db().prepare("SELECT flow_json, generated_at, source FROM item_attack_flows WHERE item_id = ?1");
    st->bind(1, m_item);
    EXPECT_TRUE(*st->step());
    return Strings{st->get_text(0), st->get_text(1), st->get_text(2)};
  };
  const Strings stored = row();
  EXPECT_EQ(stored[0], flow_to_json(find_attack_flow_steps(text)));
  EXPECT_EQ(stored[1], "2023-11-14T22:13:20.250+00:00");
  EXPECT_EQ(stored[2], "generated_text_v2");

  // Same text at a later time: the JSON stays equal and only the timestamp moves.
  ASSERT_TRUE(build_attack_flow(m_db.db(), m_item, text, t2));
  EXPECT_EQ(row(), (Strings{stored[0], "2023-11-14T22:15:00+00:00", "generated_text_v2"}));

  // One phase only: nothing is written and the stored flow stays.
  auto one = build_attack_flow(m_db.db(), m_item, "Only PowerShell here, and again PowerShell.", t1);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 0u);
  // t1 was passed this time, so a stored 22:15:00 proves that the row written with t2 was not
  // touched.
  EXPECT_EQ(row()[1], "2023-11-14T22:15:00+00:00");
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_attack_flows"), 1);

  // No item has this id, so the write is refused and reported as a database error.
  auto missing = build_attack_flow(m_db.db(), m_item + 7, text, t1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::database);
}

}  // namespace
}  // namespace vt::attack_flow
