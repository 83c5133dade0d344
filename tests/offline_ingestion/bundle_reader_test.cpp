/*
 * Feeds JSON text straight to read_stix_bundle and checks either the record that comes back or the
 * exact refusal. No file or database is involved, so a case is just a string and its outcome. The
 * reader is lenient inside the list of objects, where odd entries are dropped, and strict about
 * the record around it, where a wrong type or a repeated field ends the read. Very deep and very
 * long input has a test of its own, built with the nested helper.
 */
#include "engine/offline_ingestion/bundle_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::offline_ingestion {
namespace {

// `depth` openings around `inner`, then the closings.
std::string nested(size_t depth, const std::string& open, const std::string& close,
                   const std::string& inner = "") {
  // With depth 2, "[" and "]" give "[[]]". Brackets may stay empty, but an opening that ends in a
  // member name needs a value, so such a caller passes an inner text to keep the JSON valid.
  std::string s;
  for (size_t i = 0; i < depth; ++i) {
    s += open;
  }
  s += inner;
  for (size_t i = 0; i < depth; ++i) {
    s += close;
  }
  return s;
}

// Ten entries go in and four come out, because an entry must be an object whose type is a string.
// A wrong-typed member of a kept entry becomes nullopt instead of an error, as with the name 5.
// The name inside "extra" does not replace "Emotet", and the "objects" inside "x_more" is no
// second list.
TEST(BundleReader, KeepsWhatTheImportLooksAt) {
  const std::string text = R"({"spec_version": "2.1", "id": "bundle--1", "type": "bundle", "objects": [
    {"type": "indicator", "pattern": "[ipv4-addr:value = '1.2.3.4']", "labels": ["x"], "name": 5},
    {"type": "malware", "name": "Emotet", "extra": {"deep": [1, {"name": "not this"}]}},
    {"type": "attack-pattern", "external_references": [
      {"source_name": "mitre-attack", "external_id": "T1059", "url": "u"},
      {"source_name": "capec"},
      "not an object",
      {"source_name": 7, "external_id": "T1"},
      {"external_id": "T2", "source_name": "mitre-attack"}]},
    {"type": "tool", "external_references": {"source_name": "mitre-attack"}},
    {"name": "no type"}, {"type": 5, "name": "numeric type"}, 1, "s", null, [{"type": "malware"}]
  ], "x_more": {"objects": 1}})";
  auto bundle = read_stix_bundle(text);
  ASSERT_TRUE(bundle) << bundle.error().message();
  EXPECT_EQ(bundle->type, "bundle");
  EXPECT_EQ(bundle->id, "bundle--1");
  // Two of the five references survive: a pair needs both source_name and external_id as strings,
  // in either order.
  const std::vector<BundleObject> objects = {
      {"indicator", std::nullopt, "[ipv4-addr:value = '1.2.3.4']", std::nullopt},
      {"malware", "Emotet", std::nullopt, std::nullopt},
      {"attack-pattern", std::nullopt, std::nullopt,
       std::vector<ExternalReference>{{"mitre-attack", "T1059"}, {"mitre-attack", "T2"}}},
      {"tool", std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(bundle->objects, objects);
}

// The record may be an object or an array of exactly three values: type, id, objects. A missing or
// null id gives nullopt while an empty one stays an empty string; missing or null objects give an
// empty list.
TEST(BundleReader, ShapesOfTheRecord) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
    size_t objects;
  };
  const std::vector<Case> cases = {
      {R"({"type": "bundle"})", std::nullopt, 0},
      {R"({"type": "bundle", "id": null, "objects": null})", std::nullopt, 0},
      {R"({"type": "bundle", "id": "", "objects": []})", "", 0},
      {R"(  ["bundle", null, []]  )", std::nullopt, 0},
      {R"(["bundle", "b--1", [{"type": "malware"}, {"type": "tool"}]])", "b--1", 2},
      {R"(["bundle", null, null])", std::nullopt, 0},
      // Type "Bundle" still reads: the import, not the reader, wants "bundle".
      {R"({"type": "Bundle"})", std::nullopt, 0},
      // A member given twice inside an object counts by its last value.
      {R"({"type": "bundle", "objects": [{"type": "malware", "type": 1}, {"type": 1, "type": "tool"}]})",
       std::nullopt, 1},
  };
  for (const Case& c : cases) {
    auto bundle = read_stix_bundle(c.text);
    ASSERT_TRUE(bundle) << c.text << ": " << bundle.error().message();
    EXPECT_EQ(bundle->id, c.id) << c.text;
    // In the last case the first entry ends up with type 1 and is dropped, the second with "tool"
    // and is kept, hence one object.
    EXPECT_EQ(bundle->objects.size(), c.objects) << c.text;
  }
}

// Syntax errors carry a line and column, shape errors say what was found and what was wanted, and
// both have kind parse. Unlike inside an entry, a field repeated in the outer record is an error.
TEST(BundleReader, RefusesWhatIsNoBundleRecord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"not json",
       "parse error at line 1, column 2: syntax error while parsing value - invalid literal; last "
       "read: 'no'"},
      {"\xEF\xBB\xBF{\"type\": \"bundle\"}", "expected value at line 1 column 1 (byte-order mark)"},
      {R"({"type": "bundle"} x)",
       "parse error at line 1, column 20: syntax error while parsing value - invalid "
       "literal; last read: '\"bundle\"} x'; expected end of input"},
      {R"({"id": "b"})", "missing field `type`"},
      {R"({"type": "bundle", "type": "bundle"})", "duplicate field `type`"},
      {R"({"type": "bundle", "objects": [], "objects": []})", "duplicate field `objects`"},
      {R"({"type": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"type": null})", "invalid type: null, expected a string"},
      {R"({"type": "bundle", "id": {}})", "invalid type: map, expected a string"},
      {R"({"type": "bundle", "objects": {}})", "invalid type: map, expected a sequence"},
      {R"({"type": "bundle", "objects": "all"})", "invalid type: string \"all\", expected a sequence"},
      {R"("bundle")", "invalid type: string \"bundle\", expected struct StixBundle"},
      {R"(["bundle", null])", "invalid length 2, expected struct StixBundle with 3 elements"},
      {R"(["bundle", null, [], 4])", "invalid length 4, expected struct StixBundle with 3 elements"},
      {R"([["bundle"], null, []])", "invalid type: sequence, expected a string"},
      {"{\"type\": \"bund\xFFle\"}",
       "parse error at line 1, column 15: syntax error while parsing value - "
       "invalid string: ill-formed UTF-8 byte; last read: '\"bund\xFF'"},
  };
  // Columns count from 1: in the case with the stray x, the closing brace is column 18, the blank
  // 19 and the x 20.
  for (const auto& [text, message] : cases) {
    auto bundle = read_stix_bundle(text);
    ASSERT_FALSE(bundle) << text;
    EXPECT_EQ(bundle.error().message(), message) << text;
    EXPECT_EQ(bundle.error().kind(), ErrorKind::parse) << text;
  }
}

TEST(BundleReader, HugeStringsAndDeepNesting) {
  // Deep values inside skipped members are read without recursion.
  const std::string deep_member =
      "{\"type\": \"bundle\", \"objects\": [{\"type\": \"malware\", \"name\": \"M\", "
      "\"x\": " +
      nested(10000, "[", "]") + "}], \"y\": " + nested(10000, "{\"a\":", "}", "1") + "}";
  auto deep = read_stix_bundle(deep_member);
  ASSERT_TRUE(deep) << deep.error().message();
  ASSERT_EQ(deep->objects.size(), 1u);
  EXPECT_EQ(deep->objects[0].name, "M");

  // The outermost bracket passes as the array form of the record, so the second one stands where
  // the type string belongs.
  auto deep_root = read_stix_bundle(nested(10000, "[", "]"));
  ASSERT_FALSE(deep_root);
  EXPECT_EQ(deep_root.error().message(), "invalid type: sequence, expected a string");

  const std::string big(10 * 1024 * 1024, 'x');
  auto kept = read_stix_bundle("{\"type\": \"bundle\", \"objects\": [{\"type\": \"malware\", \"name\": \"" +
                               big + "\"}]}");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->objects.at(0).name->size(), big.size());
  // An error names at most the start of a long string.
  auto refused = read_stix_bundle("{\"type\": \"bundle\", \"objects\": \"" + big + "\"}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid type: string \"" + std::string(64, 'x') + "\" (cut), expected a sequence");
}

}  // namespace
}  // namespace vt::offline_ingestion
