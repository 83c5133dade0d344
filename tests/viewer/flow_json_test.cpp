/*
 * Checks parse_flow_json, which turns the JSON text of an attack flow into a list of UiFlowNode or
 * refuses the text as a whole. Stored fixtures are read first, then tables pair small documents
 * with the nodes they must give or with a refusal, and the last tests push nesting depth and size.
 * The accepted and refused tables belong together: a change that loosens or tightens the reader
 * should move a case from one to the other. A label is required, the other fields may be absent or
 * null, and one bad step refuses the whole flow.
 */
#include "viewer/core/flow_json.hpp"

#include "shared/text.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace vt::viewer {
namespace {

using text::repeat;

// The flow text as the console program writes it: pretty-printed, members in order, every key
// present.
TEST(FlowJson, ReadsTheStoredForm) {
  // VT_SOURCE_DIR is joined to the path by literal concatenation, so it has to expand to a string
  // literal. The path then does not depend on the working directory of the test run.
  const std::string text = test::read_text(VT_SOURCE_DIR "/tests/viewer/fixtures/intrusion.flow.json");
  auto flow = parse_flow_json(text);
  ASSERT_TRUE(flow);
  // The size is asserted, not just expected, because the lines below index nodes 0 to 2; going on
  // with fewer nodes would read past the end.
  ASSERT_EQ(flow->size(), 3u);
  const UiFlowNode& first = (*flow)[0];
  EXPECT_EQ(first.order, 1u);
  EXPECT_EQ(first.label, "Initial delivery");
  EXPECT_EQ(first.title, "Spearphishing attachment with ISO lure");
  EXPECT_EQ(first.detail, "Observed: phishing, attachment");
  EXPECT_EQ(first.kind, "delivery");
  // Compared exactly, with no tolerance: the number in the text has to round to the same float as
  // the literal 0.9f.
  EXPECT_EQ(first.confidence, 0.9f);
  EXPECT_EQ(first.matched_terms, (std::vector<std::string>{"phishing", "attachment", "ISO lure"}));
  ASSERT_TRUE(first.evidence);
  EXPECT_EQ(*first.evidence,
            (std::vector<UiEvidenceSnippet>{{"The operators sent phishing emails with an ISO lure attached.",
                                             {"phishing", "iso lure"}}}));
  EXPECT_EQ((*flow)[1].evidence->size(), 2u);
  EXPECT_EQ((*flow)[1].confidence, 0.82f);
  EXPECT_EQ((*flow)[2].kind, "c2");
}

// The console program's own golden flows (tests/attack_flow) read as they are written.
TEST(FlowJson, ReadsTheConsoleProgramsFlows) {
  struct Case {
    std::string file;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {"intrusion_report.flow.json",
       {"delivery", "execution", "malware", "c2", "persistence", "credential_access", "impact"}},
      {"credential_dump.flow.json", {"execution", "credential_access"}},
  };
  for (const Case& c : cases) {
    auto flow = parse_flow_json(test::read_text(VT_SOURCE_DIR "/tests/attack_flow/fixtures/" + c.file));
    ASSERT_TRUE(flow) << c.file;
    std::vector<std::string> kinds;
    for (size_t i = 0; i < flow->size(); ++i) {
      const UiFlowNode& node = (*flow)[i];
      // A missing kind becomes an empty string, so it shows up as a mismatch in the list
      // comparison after the loop instead of dereferencing an empty optional.
      kinds.push_back(node.kind.value_or(""));
      // Order counts from one while i counts from zero: the first node must carry 1, the second 2.
      EXPECT_EQ(node.order, i + 1) << c.file;
      EXPECT_FALSE(node.label.empty()) << c.file;
      // Tests that the optionals are set, not what they hold; an empty title or a confidence of 0
      // would pass here.
      EXPECT_TRUE(node.title && node.detail && node.confidence && node.matched_terms) << c.file;
      ASSERT_TRUE(node.evidence) << c.file;
      EXPECT_LE(node.evidence->size(), 2u) << c.file;
    }
    EXPECT_EQ(kinds, c.kinds) << c.file;
  }
}

// Each case compares whole nodes, so a field that the reader sets without cause fails the test as
// surely as one it misses. Fields left alone in the expected nodes stand for what an absent key
// must give.
TEST(FlowJson, AcceptedShapes) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<UiFlowNode> want;
  };
  UiFlowNode label_only;
  label_only.label = "L";
  // Expected both from an object with shuffled keys and from the array form. Title and detail stay
  // unset because the object leaves them out and the array has null in their places.
  UiFlowNode full_array;
  full_array.order = 7;
  full_array.label = "L";
  full_array.kind = "c2";
  full_array.confidence = 1.0f;
  full_array.matched_terms = std::vector<std::string>{"a"};
  full_array.evidence = std::vector<UiEvidenceSnippet>{{"s", {"t"}}};
  // Has the same content as label_only: a null optional field must read exactly like an absent
  // one.
  UiFlowNode nulls;
  nulls.label = "L";
  UiFlowNode escaped;
  escaped.label = "\xC3\xA9 \xF0\x9F\x98\x80 \"q\" \\ /\n";
  UiFlowNode order_zero;
  order_zero.label = "L";
  order_zero.order = 0;
  UiFlowNode order_max;
  order_max.label = "L";
  // The value is 2^64 - 1, which a double cannot hold exactly, so a reader that went through
  // floating point would fail this case. The next integer up is among the refused documents.
  order_max.order = std::numeric_limits<uint64_t>::max();
  UiFlowNode snippet_array;
  snippet_array.label = "L";
  snippet_array.evidence = std::vector<UiEvidenceSnippet>{{"s", {}}, {"u", {"v", "w"}}};
  // An empty list is not the same as no list: both optionals are set and hold nothing, which
  // compares unequal to label_only.
  UiFlowNode empty_lists;
  empty_lists.label = "L";
  empty_lists.matched_terms = std::vector<std::string>{};
  empty_lists.evidence = std::vector<UiEvidenceSnippet>{};
  const std::vector<Case> cases = {
      {"empty array with JSON white space around", " \t\r\n[ ]\r\n\t ", {}},
      {"label only", R"([{"label":"L"}])", {label_only}},
      {"an empty unknown key", R"([{"":0,"label":"L"}])", {label_only}},
      {"null optional fields",
       R"([{"order":null,"label":"L","title":null,"detail":null,"kind":null,"confidence":null,)"
       R"("matched_terms":null,"evidence":null}])",
       {nulls}},
      {"unknown keys skipped whatever their value",
       R"([{"source":{"a":[1,{"b":null}],"a":2},"label":"L","extra":[[[]]],"n":-1.5e3,"t":true}])",
       {label_only}},
      {"keys in any order",
       R"([{"evidence":[{"matched_terms":["t"],"sentence":"s"}],"matched_terms":["a"],"confidence":1,)"
       R"("kind":"c2","label":"L","order":7}])",
       {full_array}},
      {"a step as an array of its fields", R"([[7,"L",null,null,"c2",1,["a"],[["s",["t"]]]]])", {full_array}},
      {"snippets as objects and arrays",
       R"([{"label":"L","evidence":[{"sentence":"s","matched_terms":[]},["u",["v","w"]]]}])",
       {snippet_array}},
      {"empty lists stay present", R"([{"label":"L","matched_terms":[],"evidence":[]}])", {empty_lists}},
      {"escapes and a surrogate pair", R"([{"\u006cabel":"\u00e9 \ud83d\ude00 \"q\" \\ \/\n"}])", {escaped}},
      {"order zero", R"([{"label":"L","order":0}])", {order_zero}},
      {"order at the 64-bit limit", R"([{"label":"L","order":18446744073709551615}])", {order_max}},
  };
  for (const Case& c : cases) {
    auto got = parse_flow_json(c.text);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// Confidence takes integers, fractions and exponents alike, even an integer too long for 64 bits.
// A value that fits a double but not a float becomes infinity, and 1e-400 becomes zero. Range is
// not checked, as -0.2 and 1.7 pass. The upper limit is the double: 1e400 is in the refused table.
TEST(FlowJson, ConfidenceTakesAnyNumberAsFloat) {
  struct Case {
    std::string number;
    float want;
  };
  const std::vector<Case> cases = {
      {"1", 1.0f},
      {"0.82", 0.82f},
      {"-0.2", -0.2f},
      {"1.7e0", 1.7f},
      {"12345678901234567890123", 1.2345679e22f},
      {"1e300", std::numeric_limits<float>::infinity()},  // fits a double, not a float
      {"-1e300", -std::numeric_limits<float>::infinity()},
      {"1e-400", 0.0f},
  };
  for (const Case& c : cases) {
    // Doubled braces are literal braces to fmt, and the single pair takes the number. For 0.82 the
    // document is [{"label":"L","confidence":0.82}].
    auto got = parse_flow_json(fmt::format(R"([{{"label":"L","confidence":{}}}])", c.number));
    ASSERT_TRUE(got && got->size() == 1 && (*got)[0].confidence) << c.number;
    EXPECT_EQ(*(*got)[0].confidence, c.want) << c.number;
  }
}

TEST(FlowJson, RefusedDocuments) {
  // A valid step placed on both sides of a step without a label, to show that one bad step refuses
  // the flow and is not merely dropped.
  const std::string complete = R"({"label":"ok","order":1})";
  // The last case passes its length of 3 explicitly. Built from the literal alone, the string
  // would end at the NUL and become the valid document [].
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty text", ""},
      {"white space only", " \n"},
      {"an object", "{}"},
      {"null", "null"},
      {"a number", "1"},
      {"a string", R"("x")"},
      {"broken JSON", "[{"},
      {"a trailing comma", R"([{"label":"L"},])"},
      {"two values", "[] []"},
      {"text after the array", "[]x"},
      {"a byte-order mark", "\xEF\xBB\xBF[]"},
      {"a form feed is not JSON white space", "\f[]"},
      {"a comment", "[/* c */]"},
      {"a scalar step", "[1]"},
      {"a null step", "[null]"},
      {"no label", "[{}]"},
      {"a null label", R"([{"label":null}])"},
      {"a number label", R"([{"label":5}])"},
      {"one step without a label among complete ones", "[" + complete + ",{\"order\":2}," + complete + "]"},
      {"a known key twice", R"([{"label":"a","label":"b"}])"},
      {"a known key twice, once null", R"([{"title":null,"label":"a","title":"t"}])"},
      {"an unknown key twice", R"([{"label":"a","x":1,"x":[2]}])"},
      {"an empty key twice", R"([{"label":"a","":1,"":2}])"},
      {"an unknown key twice, once escaped", R"([{"label":"a","xy":1,"x\u0079":2}])"},
      {"a fractional order", R"([{"label":"L","order":2.0}])"},
      {"a negative order", R"([{"label":"L","order":-1}])"},
      {"an order with an exponent", R"([{"label":"L","order":1e2}])"},
      {"an order beyond 64 bits", R"([{"label":"L","order":18446744073709551616}])"},
      {"an order as text", R"([{"label":"L","order":"1"}])"},
      {"a confidence as text", R"([{"label":"L","confidence":"0.5"}])"},
      {"a confidence beyond a double", R"([{"label":"L","confidence":1e400}])"},
      {"a boolean title", R"([{"label":"L","title":true}])"},
      {"an object kind", R"([{"label":"L","kind":{}}])"},
      {"terms as text", R"([{"label":"L","matched_terms":"a"}])"},
      {"a number among the terms", R"([{"label":"L","matched_terms":["a",1]}])"},
      {"a null among the terms", R"([{"label":"L","matched_terms":[null]}])"},
      {"a list among the terms", R"([{"label":"L","matched_terms":[["a"]]}])"},
      {"evidence as an object", R"([{"label":"L","evidence":{"sentence":"s","matched_terms":[]}}])"},
      {"a scalar snippet", R"([{"label":"L","evidence":["s"]}])"},
      {"a snippet without terms", R"([{"label":"L","evidence":[{"sentence":"s"}]}])"},
      {"a snippet without a sentence", R"([{"label":"L","evidence":[{"matched_terms":[]}]}])"},
      {"a snippet with a null sentence",
       R"([{"label":"L","evidence":[{"sentence":null,"matched_terms":[]}]}])"},
      {"a snippet with null terms", R"([{"label":"L","evidence":[{"sentence":"s","matched_terms":null}]}])"},
      {"a snippet key twice",
       R"([{"label":"L","evidence":[{"sentence":"s","sentence":"t","matched_terms":[]}]}])"},
      {"a step array of seven", R"([[1,"L",null,null,null,null,null]])"},
      {"a step array of nine", R"([[1,"L",null,null,null,null,null,null,null]])"},
      {"a step array with a null label", R"([[1,null,null,null,null,null,null,null]])"},
      {"a step array with a wrong type", R"([[1,"L",3,null,null,null,null,null]])"},
      {"a snippet array of one", R"([{"label":"L","evidence":[["s"]]}])"},
      {"a snippet array of three", R"([{"label":"L","evidence":[["s",[],null]]}])"},
      {"a snippet array with null terms", R"([{"label":"L","evidence":[["s",null]]}])"},
      {"invalid UTF-8 in a string", "[{\"label\":\"a\xFF\"}]"},
      {"invalid UTF-8 in a skipped string", "[{\"label\":\"a\",\"x\":\"\xC0\xAF\"}]"},
      {"a lone surrogate", R"([{"label":"\ud800"}])"},
      {"a raw control character", "[{\"label\":\"a\x01\"}]"},
      {"a raw line break in a string", "[{\"label\":\"a\nb\"}]"},
      {"NaN", R"([{"label":"L","confidence":NaN}])"},
      {"single quotes", "[{'label':'L'}]"},
      {"a NUL byte after the array", std::string("[]\0", 3)},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(parse_flow_json(text)) << name;
  }
}

// Nesting counts every array and object, skipped values included: 128 levels are read, 129
// refuse the flow, and a very deep text ends without exhausting the stack.
TEST(FlowJson, DeepNesting) {
  // Levels must be at least 2, since the subtraction is unsigned and would wrap. For 128 it gives
  // 126 brackets inside the step, plus the root array and the step object.
  auto nested = [](size_t levels) {
    // The root array and the step object are two levels; the rest is a skipped value.
    const size_t inner = levels - 2;
    return R"([{"label":"L","x":)" + repeat("[", inner) + repeat("]", inner) + "}]";
  };
  EXPECT_TRUE(parse_flow_json(nested(128)));
  EXPECT_FALSE(parse_flow_json(nested(129)));
  // These two texts never close their brackets, so they would be refused anyway; what matters is
  // that the call returns. The first opens a million arrays, the second alternates arrays and
  // objects to 400,000 levels, so both kinds of nesting need the limit.
  EXPECT_FALSE(parse_flow_json(repeat("[", 1'000'000)));
  EXPECT_FALSE(parse_flow_json(repeat("[{\"label\":\"L\",\"x\":", 200'000)));
}

TEST(FlowJson, TenMegabyteDocuments) {
  // Many steps.
  const std::string step =
      R"({"order":1,"label":"Execution","title":"t","detail":"d","kind":"execution","confidence":0.5,)"
      R"("matched_terms":["rundll32","powershell"],"evidence":[{"sentence":"PowerShell ran.","matched_terms":["powershell"]}]})";
  // Integer division rounds down, so the added one guarantees that the steps alone pass ten
  // million bytes.
  const size_t count = 10'000'000 / step.size() + 1;
  std::string many = "[" + step;
  // Starts at 1 because the first step is already in the text; the result is count steps with
  // count - 1 separators.
  for (size_t i = 1; i < count; ++i) {
    many += ",\n  " + step;
  }
  many += "]";
  ASSERT_GT(many.size(), 10'000'000u);
  auto flow = parse_flow_json(many);
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->size(), count);
  EXPECT_EQ(flow->back().evidence->front().sentence, "PowerShell ran.");

  // One long sentence with escapes, and one object with many unknown keys.
  const std::string sentence = repeat("a\\u00e9\\n", 1'500'000);
  auto long_sentence = parse_flow_json(R"([{"label":"L","evidence":[{"sentence":")" + sentence +
                                       R"(","matched_terms":[]}]}])");
  ASSERT_TRUE(long_sentence);
  EXPECT_EQ((*long_sentence)[0].evidence->front().sentence.size(), 1'500'000u * 4);
  std::string keys = R"([{"label":"L")";
  // The loop is bounded by the text's length, not by a key count. The counter makes each key
  // unique, so the object is accepted until a repeat is added below.
  for (int i = 0; keys.size() < 10'000'000; ++i) {
    keys += fmt::format(",\"k{}\":{}", i, i);
  }
  keys += "}]";
  EXPECT_TRUE(parse_flow_json(keys));
  // Inserting two characters before the end puts the new member just inside the closing brace. The
  // key k7 was written near the start, so the repeat is found only if keys are remembered across
  // the whole object.
  keys.insert(keys.size() - 2, ",\"k7\":0");
  EXPECT_FALSE(parse_flow_json(keys)) << "a repeated unknown key at the end of a large object";
}

}  // namespace
}  // namespace vt::viewer
