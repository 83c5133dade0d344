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
  EXPECT_EQ(*optional_string(*doc, "s"), std::optional<std::string>("123"));
  EXPECT_EQ(*optional_string(*doc, "q"), std::optional<std::string>(""));
  EXPECT_EQ(*optional_string(*doc, "n"), std::nullopt);
  EXPECT_EQ(*optional_string(*doc, "absent"), std::nullopt);
  EXPECT_FALSE(optional_string(*doc, "m"));
  EXPECT_EQ(*optional_bool(*doc, "b"), std::optional<bool>(false));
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
