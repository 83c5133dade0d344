// The markup guard before the parser: what would cost the tree builder more than linear time
// or memory is cut down, and ordinary pages pass unchanged.
#include "engine/html/depth_guard.hpp"
#include "engine/html/document.hpp"
#include "engine/html/selector.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::html {
namespace {

using text::repeat;

size_t count(const Document& doc, std::string_view selector) {
  return doc.select(Selector::fixed(selector)).size();
}

std::optional<std::string> guard(const std::string& html) {
  return detail::guard_markup(html, detail::guard_limits(html.size()));
}

constexpr std::string_view k_formatting_tags[] = {"b", "i", "em", "strong", "font", "u", "s", "small"};

// `n` formatting elements that are all different (distinct attributes), left open.
std::string open_formatting(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    std::string_view tag = k_formatting_tags[i % 8];
    out += "<" + std::string(tag) + " class=c" + std::to_string(i) + ">";
  }
  return out;
}

// Every paragraph after the one that left them open gets a copy of each open formatting
// element: 600 of them over 2000 paragraphs made a million elements (and 1.75 GB for 100 KB).
TEST(MarkupGuard, FormattingLeftOpenIsReopenedWithinBudget) {
  const std::string html = "<p>" + open_formatting(600) + repeat("<p>x</p>", 2000);
  auto doc = Document::parse(html);
  EXPECT_FALSE(doc.out_of_memory());
  EXPECT_EQ(doc.body().text(), repeat("x", 2000));
  EXPECT_EQ(count(doc, "p"), 2001u);
  const size_t budget = detail::guard_limits(html.size()).max_reopened;
  EXPECT_LE(count(doc, "*"), 2001 + k_max_formatting + budget + 3);
}

TEST(MarkupGuard, FormattingElementsPastTheLimitAreDroppedWithTheirEndTags) {
  const size_t n = k_max_formatting + 36;
  std::string ends;
  for (size_t i = n; i-- > 0;) {
    ends += "</" + std::string(k_formatting_tags[i % 8]) + ">";
  }
  auto doc = Document::parse("<p>" + open_formatting(n) + "inner" + ends + "</p><p>after</p>");
  EXPECT_EQ(count(doc, "b, i, em, strong, font, u, s, small"), k_max_formatting);
  EXPECT_EQ(doc.body().text(), "innerafter");
  EXPECT_EQ(count(doc, "body > p"), 2u);
}

// The tokenizer compares each attribute with all before it: one tag of many distinct
// attributes took minutes for 1 MB.
TEST(MarkupGuard, AttributesPastTheLimitAreDropped) {
  std::string attributes;
  for (size_t i = 0; i < 5000; ++i) {
    attributes += " a" + std::to_string(i) + "=\"v>" + std::to_string(i) + "\"";
  }
  auto doc = Document::parse("<div id=first" + attributes + ">text</div><p>after</p>");
  auto div = doc.select_first(Selector::fixed("div"));
  ASSERT_TRUE(div);
  EXPECT_EQ(div->attr("id").value_or(""), "first");
  EXPECT_EQ(div->attr("a126").value_or(""), "v>126");
  EXPECT_FALSE(div->has_attr("a127"));
  EXPECT_EQ(doc.body().text(), "textafter");

  // A self-closing tag stays self-closing: the text element is no child of the path.
  auto svg = Document::parse("<svg><path" + attributes + "/><text>t</text></svg>");
  EXPECT_EQ(count(svg, "svg > text"), 1u);
}

TEST(MarkupGuard, OneTagOfManyAttributesShrinks) {
  struct Case {
    const char* name;
    std::string html;
  };
  const Case cases[] = {
      {"the same attribute without a value", "<div" + repeat(" a", 20000) + ">"},
      {"openings inside one unterminated tag", repeat("<meta ", 20000)},
      {"attributes of an end tag", "<p>x</p" + repeat(" b=1", 20000) + ">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = guard(c.html);
    ASSERT_TRUE(out);
    EXPECT_LT(out->size(), 8 * k_max_attributes);
  }
}

}  // namespace
}  // namespace vt::html
