/*
 * Tests the YAML reader in three respects: the typed accessors over parsed nodes, agreement with
 * the nodes yaml-cpp builds itself, and refusal of malformed or oversized texts. Repeated keys
 * pass parse_document and are reported by the stricter calls, expect_record and
 * strict_root_entries. Failures come back as error results, so the tests check messages and kinds
 * rather than exceptions.
 */
#include "shared/yaml.hpp"

#include <gtest/gtest.h>

namespace vt::yaml {
namespace {

TEST(YamlTest, CoreSchemaKinds) {
  auto doc = parse_document("a: yes\nb: true\nc: '1'\nd: 0x1F\ne: ~\nf: 1.5e3\ng: .inf\nh: on\ni: \"null\"\n");
  ASSERT_TRUE(doc);
  struct Case {
    const char* key;
    Kind kind;
  };
  // Only true and false forms are booleans, so yes and on stay strings. Quotes make '1' and "null"
  // strings as well, whatever their content looks like.
  for (auto c : std::vector<Case>{{"a", Kind::string}, {"b", Kind::boolean}, {"c", Kind::string},
                                  {"d", Kind::integer}, {"e", Kind::null}, {"f", Kind::floating},
                                  {"g", Kind::floating}, {"h", Kind::string}, {"i", Kind::string}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(kind_of(find(*doc, c.key)), c.kind);
  }
}

TEST(YamlTest, RecordErrors) {
  auto doc = parse_document("x: 1\nx: 2\n");
  ASSERT_TRUE(doc);
  // The parse above accepts the repeated key; it becomes an error only when the node is read as a
  // record.
  auto dup = expect_record(*doc);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "duplicate field `x`");

  auto empty = parse_document("other: 1\n");
  auto missing = required_string_list(*empty, "feeds");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `feeds`");

  auto bad = parse_document("a: [1, 2\n");
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::parse);
}

TEST(YamlTest, StringsAndBooleans) {
  auto doc = parse_document("s: 123\nq: ''\nn: null\nb: False\nl: [x, 'y']\nm: {k: v}\n");
  ASSERT_TRUE(doc);
  // The star unwraps the result, not the optional inside it. A plain 123 is returned as its text,
  // although its kind is integer.
  EXPECT_EQ(*optional_string(*doc, "s"), std::optional<std::string>("123"));
  EXPECT_EQ(*optional_string(*doc, "q"), std::optional<std::string>(""));
  // A null value and an absent key give the same empty optional, whereas a mapping in place of a
  // string is an error.
  EXPECT_EQ(*optional_string(*doc, "n"), std::nullopt);
  EXPECT_EQ(*optional_string(*doc, "absent"), std::nullopt);
  EXPECT_FALSE(optional_string(*doc, "m"));
  EXPECT_EQ(*optional_bool(*doc, "b"), std::optional<bool>(false));
  // A scalar of another kind is not converted to a boolean.
  EXPECT_FALSE(optional_bool(*doc, "s"));
  EXPECT_EQ(*string_list(find(*doc, "l")), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace vt::yaml

namespace vt::yaml {
namespace {

TEST(YamlTest, OneDocumentPerText) {
  struct Case {
    const char* text;
    bool ok;
    Kind root;
  };
  // A text without content still counts as one document with a null root. The end marker "..."
  // alone starts no second document, but another "---" with content does.
  for (const auto& c : std::vector<Case>{{"", true, Kind::null},
                                         {"# only a comment\n", true, Kind::null},
                                         {"---\na: 1\n", true, Kind::mapping},
                                         {"a: 1\n...\n", true, Kind::mapping},
                                         {"a: 1\n---\nb: 2\n", false, Kind::null},
                                         {"---\n- x\n---\n- y\n", false, Kind::null}}) {
    SCOPED_TRACE(c.text);
    auto doc = parse_document(c.text);
    ASSERT_EQ(doc.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(kind_of(*doc), c.root);
    } else {
      EXPECT_EQ(doc.error().message(),
                "deserializing from YAML containing more than one document is not supported");
      EXPECT_EQ(doc.error().kind(), ErrorKind::parse);
    }
  }
}

}  // namespace
}  // namespace vt::yaml

namespace vt::yaml {
namespace {

// Our reader builds the nodes yaml-cpp's own loader builds, for documents both accept:
// kinds, tags (how quoted and plain scalars are told apart), texts, positions, repeated keys.
void expect_same_node(const YAML::Node& ours, const YAML::Node& theirs, const std::string& path) {
  SCOPED_TRACE(path);
  ASSERT_EQ(ours.Type(), theirs.Type());
  EXPECT_EQ(ours.Tag(), theirs.Tag());
  // Positions of null nodes are left out of the comparison.
  if (!ours.IsNull()) {
    EXPECT_EQ(ours.Mark().line, theirs.Mark().line);
    EXPECT_EQ(ours.Mark().column, theirs.Mark().column);
  }
  if (ours.IsScalar()) {
    EXPECT_EQ(ours.Scalar(), theirs.Scalar());
  }
  // Must hold before the loops below: they index or advance theirs by the length of ours and never
  // test its end.
  ASSERT_EQ(ours.size(), theirs.size());
  if (ours.IsSequence()) {
    for (size_t i = 0; i < ours.size(); ++i) {
      expect_same_node(ours[i], theirs[i], path + "/" + std::to_string(i));
    }
  }
  if (ours.IsMap()) {
    auto a = ours.begin();
    auto b = theirs.begin();
    // Entries are paired by position, so both entries of a repeated key are compared; a lookup by
    // key could not tell them apart.
    for (size_t i = 0; a != ours.end(); ++a, ++b, ++i) {
      expect_same_node(a->first, b->first, path + "/key" + std::to_string(i));
      expect_same_node(a->second, b->second, path + "/value" + std::to_string(i));
    }
  }
}

TEST(YamlTest, NodesAsYamlCppBuildsThem) {
  const std::vector<std::string> docs = {
      "a: !!str 1\nb: !foo x\nc: ! y\nd: |\n  lit\ne: 'q'\nf:\ng: ~\nh: null\ni: [1, {j: k}]\nk: !!map {l: "
      "m}\n",
      "feeds:\n  # comment\n  - https://a.example/feed\n  - \"https://b.example/rss\"\n",
      "meta:\n  a.example: {publisher: \"A\", country: Sweden, confidence: High}\n  b.example:\n    "
      "publisher: B\n",
      "- technique_id: T1566\n  technique_name: \"Phishing: Link\"\n  phrases: [\"a b\", 'c']\n- "
      "technique_id: T2\n",
      "x: 1\nx: 2\n",
      "--- !!seq\n- a\n- ''\n- \n",
      "%TAG !e! tag:example.com,2000:\n---\n- !e!foo x\n- !<tag:yaml.org,2002:str> y\n",
      "text: >\n  folded\n  lines\n\nkeep: |+\n  a\n\n...\n",
      "key with spaces: value with:colon\n\"quoted key\": 'it''s'\nnumber: 0x1F\nempty: \"\"\n",
      "outer:\n    inner:\n        - a\n        - b: c\n          d: e\n    other: [x, [y, z], {}]\n",
      // Single quotes: escaped quotes (runs of them too) and folded lines.
      "a: 'it''s'\nb: ''''''''\nc: '''''x'\nd: 'one\n  two  \n\n   three  '\ne: ['''', 'x''''y']\n",
  };
  for (const std::string& text : docs) {
    SCOPED_TRACE(text);
    auto ours = parse_document(text);
    // Stops before the pointer is used; a text in this list has to be accepted by both readers.
    ASSERT_TRUE(ours) << ours.error().message();
    expect_same_node(*ours, YAML::Load(text), "");
  }
}

TEST(YamlTest, AliasesShareTheAnchoredNode) {
  auto doc = parse_document("base: &b {k: v}\nuse: *b\nname: &n x\nagain: *n\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(find(*doc, "use")["k"].Scalar(), "v");
  // Tests identity, not equal content: the alias must refer to the very node that carries the
  // anchor.
  EXPECT_TRUE(find(*doc, "use").is(find(*doc, "base")));
  EXPECT_EQ(find(*doc, "again").Scalar(), "x");
  // An alias needs a complete anchored node before it: no cyclic nodes.
  EXPECT_FALSE(parse_document("a: *missing\n"));
  // The anchor is still open when the alias appears, so the alias cannot refer to it yet.
  EXPECT_FALSE(parse_document("a: &s [1, *s]\n"));
}

// Texts yaml-cpp 0.7 read forever (a stray top-level ",") or took as valid (prose after a
// mapping), and texts beyond the reader's limits: each is a parse error, at once.
TEST(YamlTest, MalformedTextsAreErrors) {
  // One level over the limit of 64, so the error is expected at column 65, the bracket that goes
  // too deep.
  const std::string deep_flow = std::string(65, '[') + std::string(65, ']');
  std::string long_flow = "[";
  // Makes 60001 entries on a single level, which passes the entry limit of 50000 without touching
  // the depth limit.
  for (int i = 0; i < 60000; ++i) {
    long_flow += "a,";
  }
  long_flow += "a]";
  std::string deep_block;
  // Each "- " opens one level and takes two columns, so the 513th dash stands at column 1 + 2 *
  // 512 = 1025.
  for (int i = 0; i < 513; ++i) {
    deep_block += "- ";
  }
  deep_block += "a\n";
  struct Case {
    std::string text;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {",", "at line 1 column 1"},
           {"- a\n,", "at line 2 column 1"},
           {"feeds:\n  - https://a.example/feed\n,\n", "at line 3 column 1"},
           {"a: 1\nsome prose after the mapping.\n", "at line 2 column 1"},
           {"a: 1\n\nThe list above, with words.\n", "at line 3 column 1"},
           {"a: 1\n...\nsome prose\n", "more than one document"},
           {std::string("a: 1\0b: 2\n", 10), "NUL byte in the text at line 1 column 5"},
           {deep_flow, "flow collections nested deeper than 64 levels at line 1 column 65"},
           {long_flow, "flow collection of more than 50000 entries at line 1 column"},
           {"k: '[' \n" + long_flow, "flow collection of more than 50000 entries at line 2 column"},
           {deep_block, "collections nested deeper than 512 levels at line 1 column 1025"},
           {"k: " + std::string(size_t{1} << 20, 'a'), "over the reader's limit of 1048576 bytes"},
           {"%\xff", "not valid UTF-8"},
           {"a: caf\xc3\n", "not valid UTF-8"},
       }) {
    // Shortened because some of these texts are very long.
    SCOPED_TRACE(c.text.substr(0, 60));
    auto doc = parse_document(c.text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind(), ErrorKind::parse);
    EXPECT_NE(doc.error().message().find(c.message), std::string::npos) << doc.error().message();
  }
  // Quoted brackets and commas are text, not flow collections.
  std::string quoted = "k: '";
  // Counted as flow collections, these 400 brackets would be far over the limit of 64.
  for (int i = 0; i < 200; ++i) {
    quoted += "[[,";
  }
  EXPECT_TRUE(parse_document(quoted + "'\n# [[[[ in a comment\n"));
}

TEST(YamlTest, StrictRootEntries) {
  auto entries = strict_root_entries("title: 'T'\nlevel: 3\nlist: [a]\n? [complex]\n: v\nempty:\n");
  ASSERT_TRUE(entries);
  // The text has five root entries; the one whose key is a sequence is left out without making the
  // call fail.
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].key, "title");
  EXPECT_EQ((*entries)[0].kind, Kind::string);
  EXPECT_EQ((*entries)[0].text, "T");
  EXPECT_EQ((*entries)[1].kind, Kind::integer);
  EXPECT_EQ((*entries)[2].kind, Kind::sequence);
  EXPECT_EQ((*entries)[3].key, "empty");
  EXPECT_EQ((*entries)[3].kind, Kind::null);
  // The root must be a mapping, so empty, list and scalar texts are refused. Repeated keys are
  // refused at the root and in nested mappings, in block and in flow style.
  for (const char* refused :
       {"", "# only a comment\n", "- a\n", "plain\n", "a: 1\na: 2\n", "a:\n  b: 1\n  b: 2\n",
        "a: {k: 1, k: 2}\n", "a: 1\n---\nb: 2\n", "a: 1\nprose\n", "a: *nowhere\n"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(strict_root_entries(refused));
  }
}

}  // namespace
}  // namespace vt::yaml
