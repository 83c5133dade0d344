/*
 * Parses selector strings, runs them over parsed documents and compares the elements found with
 * expected ones. One fixed page serves a table of selectors, with each result flattened to a
 * string of tags and texts. Separate cases cover searches that start at an element and selector
 * strings that must fail to parse.
 */
#include "engine/html/document.hpp"
#include "engine/html/selector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::html {
namespace {

// The table's expected texts depend on this page's exact whitespace: the article's text includes
// the line feeds and indents between its children.
constexpr std::string_view k_page = R"(<!DOCTYPE html>
<html><head><title>T</title></head><body>
<div id="main" class="wrap outer">
  <article data-kind="news story" lang="en-GB">
    <p class="lead">a</p>
    <section><p id="x">b</p></section>
    <ul><li><a href="https://example.com/page.html" rel="nofollow">c</a></li></ul>
  </article>
  <div class="post-content"><p class="lead note">d</p></div>
  <my-widget role="main"><span>e</span></my-widget>
</div>
</body></html>)";

// Each match is named by its tag and its text, in document order.
std::string describe(const std::vector<Element>& found) {
  std::string out;
  for (const auto& e : found) {
    if (!out.empty()) {
      out += ' ';
    }
    out += e.tag_name() + ":" + e.text();
  }
  return out;
}

TEST(Selector, MatchesTable) {
  struct Case {
    const char* selector;
    const char* expected;
  };
  // Some rows fix less obvious rules: an empty quoted value after ^= matches nothing, a comma list
  // comes back in document order and not group by group, and an element matching two groups
  // appears once.
  const Case cases[] = {
      {"p", "p:a p:b p:d"},
      {"P", "p:a p:b p:d"},
      {".lead", "p:a p:d"},
      {"p.lead.note", "p:d"},
      {"#x", "p:b"},
      {"p#x", "p:b"},
      {"div#x", ""},
      {"[role]", "my-widget:e"},
      {"[role=main]", "my-widget:e"},
      {"[role='main']", "my-widget:e"},
      {"[role=mai]", ""},
      {"[data-kind~=story]", "article:\n    a\n    b\n    c\n  "},
      {"[data-kind~=sto]", ""},
      {"a[href^=\"https://\"]", "a:c"},
      {"a[href$=\".html\"]", "a:c"},
      {"a[href*=example]", "a:c"},
      {"a[href^=\"\"]", ""},
      {"my-widget span", "span:e"},
      {"article p", "p:a p:b"},
      {"article > p", "p:a"},
      {"div > article > section > p", "p:b"},
      {"div p.lead", "p:a p:d"},
      {"body > div > p", ""},
      {"li, p.lead", "p:a li:c p:d"},
      {"section p, #x", "p:b"},
      {"* > li", "li:c"},
  };
  auto doc = Document::parse(k_page);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    auto sel = Selector::parse(c.selector);
    // Stops here on a parse failure, since the next line dereferences the selector.
    ASSERT_TRUE(sel) << sel.error().message();
    EXPECT_EQ(describe(doc.select(*sel)), c.expected);
  }
}

TEST(Selector, SelectBelowElementExcludesItself) {
  auto doc = Document::parse("<div class=a><div class=a><p>x</p></div></div>");
  auto sel = Selector::fixed(".a");
  auto outer = doc.select_first(sel);
  ASSERT_TRUE(outer);
  // Both divs carry class a, yet only the inner one is counted.
  EXPECT_EQ(outer->select(sel).size(), 1u);
  EXPECT_TRUE(outer->has_descendant(Selector::fixed("p")));
  EXPECT_FALSE(outer->has_descendant(Selector::fixed("li")));
}

TEST(Selector, RejectsMalformed) {
  // The |= operator is refused here, and so is an operator without a value, although a quoted
  // empty value parses in the table above.
  for (const char* bad : {"", " ", "p,", ",p", "p >", "[a", "[=v]", "[a|=v]", "[a=\"v]", ".", "#",
                          "p !", "a[href^=]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Selector::parse(bad));
  }
}

}  // namespace
}  // namespace vt::html
