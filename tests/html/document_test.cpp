/*
 * Checks the tree that Document::parse builds and what Element and Selector read from it. Small
 * pages pin down text, attributes and parent links; large generated ones check the limits on
 * depth, memory and input size. Those limits pull in two directions: hostile nesting has to be
 * flattened without losing its text, while long pages that merely omit end tags must pass through
 * detail::guard_markup unchanged. Bounds are written with k_max_depth, k_max_formatting and
 * k_max_input_bytes, so most of the tests follow a change of those constants.
 */
#include "engine/html/document.hpp"
#include "engine/html/depth_guard.hpp"
#include "engine/html/selector.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::html {
namespace {

TEST(Document, EmptyInputHasBody) {
  auto doc = Document::parse("");
  EXPECT_EQ(doc.root().tag_name(), "html");
  EXPECT_EQ(doc.body().tag_name(), "body");
  EXPECT_EQ(doc.body().text(), "");
}

TEST(Document, TextIncludesScriptStyleAndWhitespaceNodes) {
  auto doc = Document::parse(
      "<body><p>a &amp; b</p> <script>var x = 1;</script>\n<style>p{}</style><!-- c -->"
      "<p>\xC2\xA0&nbsp;z</p></body>");
  // The comment gives no text node, while the blank and the line feed between elements give one
  // each, which makes six. The raw U+00A0 and the entity end up as the same two bytes.
  EXPECT_EQ(doc.body().text(), "a & b var x = 1;\np{}\xC2\xA0\xC2\xA0z");
  auto nodes = doc.body().text_nodes();
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(nodes[1], " ");
}

TEST(Document, AttributesAndTagNames) {
  auto doc = Document::parse("<DIV Class='x' data-v=\"a&lt;b\"><Custom-Tag>t</Custom-Tag><svg><path/></svg></DIV>");
  auto div = doc.select_first(Selector::fixed("div"));
  ASSERT_TRUE(div);
  EXPECT_EQ(div->tag_name(), "div");
  // The "-" keeps a missing attribute apart from one with an empty value.
  EXPECT_EQ(div->attr("class").value_or("-"), "x");
  EXPECT_EQ(div->attr("DATA-V").value_or("-"), "a<b");
  EXPECT_FALSE(div->has_attr("id"));
  auto kids = div->children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].tag_name(), "custom-tag");
  EXPECT_EQ(kids[1].tag_name(), "svg");
  EXPECT_EQ(kids[0].parent()->tag_name(), "div");
  EXPECT_FALSE(doc.root().parent());
}

TEST(Document, InvalidUtf8BecomesReplacementCharacter) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  auto doc = Document::parse("<p>a\xFF" "b</p>");
  EXPECT_EQ(doc.body().text(), "a\xEF\xBF\xBD" "b");
}

using text::repeat;

size_t max_depth(Element e) {
  size_t best = 0;
  // An explicit stack is used so that a tree of unexpected depth fails the check instead of
  // overflowing the call stack. The starting element counts as depth 1.
  std::vector<std::pair<Element, size_t>> stack{{e, 1}};
  while (!stack.empty()) {
    // The pair is copied before the pop; a reference into the vector would dangle after it.
    auto [el, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (Element c : el.children()) {
      stack.emplace_back(c, d + 1);
    }
  }
  return best;
}

TEST(Document, DeepNestingIsFlattenedAndKeepsText) {
  std::string html;
  for (int i = 0; i < 50000; ++i) {
    html += "<div>";
  }
  html += "deep text";
  for (int i = 0; i < 50000; ++i) {
    html += "</div>";
  }
  html += "<p>after</p>";
  auto doc = Document::parse(html);
  EXPECT_LE(max_depth(doc.root()), k_max_depth + 4);
  EXPECT_EQ(doc.body().text(), "deep textafter");
  // The closing tags of the dropped elements are dropped too: "after" is a child of body.
  auto p = doc.select_first(Selector::fixed("body > p"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text(), "after");
}

// In SVG and MathML every element nests, an HTML element there ends the foreign content, and
// an integration point (an SVG title, say) holds HTML: the guard follows each to count depth.
TEST(Document, DeepNestingThroughForeignContentIsFlattened) {
  struct Case {
    const char* name;
    std::string html;
  };
  const Case cases[] = {
      {"HTML inside an SVG title", "<svg><title>" + repeat("<div>", 5000) + "x"},
      {"formatting that ends the SVG content", "<svg>" + repeat("<a><b>", 5000) + "x"},
      {"SVG links nest", "<svg>" + repeat("<a>", 5000) + "x"},
      {"SVG inside HTML inside SVG", repeat("<svg><foreignObject><p>", 3000) + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Document::parse(c.html);
    // The bound adds k_max_formatting because formatting elements may be open on top of the depth
    // limit. The text check shows that dropping tags loses no content.
    EXPECT_LE(max_depth(doc.root()), k_max_depth + k_max_formatting + 4);
    EXPECT_EQ(doc.body().text(), "x");
  }
}

TEST(Document, NestingBelowTheLimitIsUntouched) {
  std::string html;
  for (int i = 0; i < 300; ++i) {
    html += "<div><p>x</p><ul><li>a<li>b</ul><table><tr><td>c<td>d<tr><td>e</table><br><img src=a>";
  }
  auto doc = Document::parse(html);
  EXPECT_EQ(doc.select(Selector::fixed("div")).size(), 300u);
  // The divs are never closed, so each lies inside the one before it; the first has no div as
  // parent, which leaves 299.
  EXPECT_EQ(doc.select(Selector::fixed("div > div")).size(), 299u);
}

// Valid pages that leave out optional end tags, and common slips (links never closed,
// formatting left open): the tree builder closes the open cell, paragraph, list item or link
// itself and opens formatting again where a browser does, so nothing may be changed.
TEST(Document, ImpliedClosesKeepLongFlatPagesWhole) {
  struct Case {
    const char* name;
    std::string html;
    const char* selector;
    size_t count;
  };
  // The counts follow from the markup: 400 rows of two cells plus the last paragraph make 801, and
  // 300 rounds of two inner and two outer cells make 1200. A lost element lowers its count.
  const Case cases[] = {
      {"cells with paragraphs, no end tags",
       "<table>" + repeat("<tr><td><p>cell<td><p>more", 400) + "</table><p>after", "td p, body > p", 801},
      {"list items with inline elements", "<ul>" + repeat("<li><span>item", 600) + "</ul><p>after", "li, p", 601},
      {"terms and definitions", "<dl>" + repeat("<dt><span>term<dd><i>text", 400) + "</dl><p>after", "dt, dd, p",
       801},
      {"paragraphs with bold text", repeat("<p><b>bold", 600) + "<div>after</div>", "p, div", 601},
      {"links never closed", repeat("<a href=x>link ", 600) + "<p>after", "a, p", 601},
      {"nested table inside a cell",
       repeat("<table><tr><td><table><tr><td><p>inner<td>x</table><td><p>outer</table>", 300), "td", 1200},
      {"nested inline formatting",
       repeat("<p><b>bold <i>both</i></b> <a href=x>link</a> <code>c</code> <font color=red>r</font></p>",
              2000),
       "p > b > i, p > code", 4000},
      {"a few formatting elements open over many paragraphs",
       "<p><font face=a><font size=2><b>lead" + repeat("<p>text</p>", 2000), "p b", 2001},
      {"fonts never closed inside cells",
       "<table>" + repeat("<tr><td><font color=c1>a<td><font size=3>b", 500) + "</table>", "td > font", 1000},
      {"code blocks", repeat("<pre><code>rule x { condition: true }</code></pre>", 500), "pre > code", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means that the guard left the markup as it was. The count on the next line
    // then checks the tree builder's own result.
    EXPECT_FALSE(detail::guard_markup(c.html, detail::guard_limits(c.html.size())));
    EXPECT_EQ(Document::parse(c.html).select(Selector::fixed(c.selector)).size(), c.count);
  }
}

TEST(Document, DepthGuardSkipsRawTextAndComments) {
  std::string many;
  for (int i = 0; i < 2000; ++i) {
    many += "<div>";
  }
  // Script, textarea and comment hold 6000 div tags as plain text. If the guard counted them as
  // open elements, the real nesting at the end would look far too deep and be dropped.
  auto doc = Document::parse("<script>" + many + "</script><textarea>" + many + "</textarea><!--" +
                             many + "--><div><div><p>x</p></div></div>");
  EXPECT_EQ(doc.select(Selector::fixed("div > div > p")).size(), 1u);
}

TEST(Document, LongRunOfUnclosedParagraphs) {
  std::string html;
  for (int i = 0; i < 100000; ++i) {
    html += "<p>x";
  }
  auto doc = Document::parse(html);
  // Each new paragraph closes the one before, so all of them are siblings under body and the depth
  // does not grow.
  EXPECT_EQ(doc.select(Selector::fixed("body > p")).size(), 100000u);
}

// Gumbo cannot report a failed allocation; the page whose tree outgrows its limit reads as an
// empty page, and the program goes on.
TEST(Document, TreeOverItsMemoryLimitIsAnEmptyDocument) {
  std::string html;
  for (int i = 0; i < 20000; ++i) {
    html += "<p>paragraph " + std::to_string(i) + "</p>";
  }
  // The markup is about 429 KB and would fit into 1 MiB; it is the tree that does not. The empty
  // document still has a body, so callers can read it as usual.
  auto small = Document::parse(html, 1024 * 1024);
  EXPECT_TRUE(small.out_of_memory());
  EXPECT_EQ(small.body().tag_name(), "body");
  EXPECT_EQ(small.body().text(), "");
  auto enough = Document::parse(html);
  EXPECT_FALSE(enough.out_of_memory());
  EXPECT_EQ(enough.select(Selector::fixed("p")).size(), 20000u);
}

TEST(Element, TextWithinCountsNodesAndTextBytes) {
  auto doc = Document::parse("<div>ab<br><br><i>cd</i></div>");
  auto div = doc.select_first(Selector::fixed("div"));
  ASSERT_TRUE(div);
  // Nodes: "ab", br, br, i, "cd" (5) and four text bytes.
  size_t budget = 9;
  EXPECT_EQ(div->text_within(budget).value_or("-"), "abcd");
  EXPECT_EQ(budget, 0u);
  // One unit short gives no text at all rather than a part of it, and the budget drops to zero, so
  // a caller that shares it between elements stops there too.
  budget = 8;
  EXPECT_FALSE(div->text_within(budget));
  EXPECT_EQ(budget, 0u);
  budget = 100;
  auto nodes = div->text_nodes_within(budget);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->size(), 2u);
  // Reading the nodes costs the same 9 units as reading the text: 100 - 9 = 91.
  EXPECT_EQ(budget, 91u);
}

TEST(Document, InputIsCappedAtCharacterBoundary) {
  // The opening tag takes 3 bytes, so the "é" starts at index k_max_input_bytes - 1 and the cap
  // falls between its two bytes. Keeping the first one would turn it into a replacement character.
  std::string html = "<p>" + std::string(k_max_input_bytes - 4, 'a') + "\xC3\xA9tail</p>";
  auto doc = Document::parse(html);
  std::string text = doc.body().text();
  EXPECT_EQ(text, std::string(k_max_input_bytes - 4, 'a'));  // the split "é" is dropped
}

}  // namespace
}  // namespace vt::html
