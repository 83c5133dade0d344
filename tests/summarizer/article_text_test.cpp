/*
 * Pins down how a page's HTML becomes plain text: which container is read, which elements count as
 * blocks, which lines and blocks are dropped, and how repeats are recognised. Tables of small
 * pages go through html_to_article_text or html_blocks_to_text, and the whole result is compared.
 * Two tests build deeply nested pages and bound the output, because a nested block repeats the
 * text below it. The last tests check the line helpers for comparison keys and spacing.
 */
#include "engine/summarizer/article_text.hpp"
#include "engine/html/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::summarizer {
namespace {

// A sentence of eight words, well above every floor.
constexpr std::string_view k_long = "The loader contacts its server every ten minutes.";

std::string p(std::string_view text) { return "<p>" + std::string(text) + "</p>"; }

// The first article element is chosen even when it yields nothing: with just a short teaser
// inside, the result is empty although the main element holds a full sentence. A page with neither
// element is read from its body.
TEST(HtmlToArticleText, Cases) {
  // At 49 bytes and eight words this sentence passes the size rules, so a case that expects it
  // alone shows that everything around it was dropped.
  const std::string lng(k_long);
  struct Case {
    const char* name;
    std::string html;
    std::string expected;
  };
  // A block needs 40 bytes: "Only a short block of text." has 27 and goes, while the contact line
  // has 42 and stays despite its three words. Repeats are found regardless of case and white
  // space, and the first wording is kept. A div around paragraphs loses its own text but a table
  // cell does not, so the paragraph inside the cell appears twice. Script, CSS and lone brace
  // lines go, except in a code block recognised as rule text, where even the closing brace and the
  // indentation survive.
  const Case cases[] = {
      {"empty document", "", ""},
      {"body is the fallback container", "<div>" + lng + "</div>", lng},
      {"first article only, main ignored",
       "<main>" + p("Main text that is long enough to be a block of its own.") + "</main><article>" +
           p(lng) + "</article><article>" + p("Second article text that is long enough here.") +
           "</article>",
       lng},
      {"empty first article ends the search",
       "<article><p>Teaser</p></article><main>" + p(lng) + "</main>", ""},
      {"div wrapping paragraphs yields only them",
       "<div>Wrapper text of this division, long enough to count." + p(lng) + "</div>", lng},
      {"div with inline elements is a block",
       "<div>The <a href=x>loader</a> contacts its <b>server</b> every ten minutes.</div>", lng},
      {"repeated paragraph kept once",
       p(lng) + p("Another paragraph of text that stays in between.") +
           p("  the LOADER contacts its\nserver every ten   minutes. "),
       lng + "\n\nAnother paragraph of text that stays in between."},
      {"short lines dropped, long two-word line kept",
       p("Share\nTweet it\n" + lng + "\nSupercalifragilisticexpialidocious-and-so-on-and-on-and-on "
         "x-way-beyond-sixty-bytes"),
       lng + " Supercalifragilisticexpialidocious-and-so-on-and-on-and-on x-way-beyond-sixty-bytes"},
      {"script, CSS and brace lines dropped",
       p("window.foo = 1;\n dataLayer.push({a: 1});\n" + lng + "\n.hero { color: red; }\n};"), lng},
      {"cookies (plural) is not script noise",
       p("Cookies and trackers were found in the malicious extension."),
       "Cookies and trackers were found in the malicious extension."},
      {"block under 40 bytes dropped", p("Only a short block of text."), ""},
      {"leading short blocks dropped, later ones stay",
       p("Updated on 3 March 2026 by the newsroom") + p(lng) +
           p("Contact newsroom-desk@example.org anytime."),
       lng + "\n\nContact newsroom-desk@example.org anytime."},
      {"no block above six words keeps all",
       p("Contact newsroom-desk@example.org anytime."),
       "Contact newsroom-desk@example.org anytime."},
      {"repeated first sentence removed",
       p("Big breach at ACME! big   BREACH at acme! Details follow in this report."),
       "Big breach at ACME! Details follow in this report."},
      {"different first sentences unchanged",
       p("Big breach at ACME corp. Big breach at Example corp. Details follow."),
       "Big breach at ACME corp. Big breach at Example corp. Details follow."},
      {"cell and its paragraph both visited",
       "<table><tr><td>Cell lead text. " + p(lng) + "</td></tr></table>",
       "Cell lead text. " + lng + "\n\n" + lng},
      {"no-break space becomes a space",
       p("The\xC2\xA0loader contacts its server every ten minutes."), lng},
      {"non-rule code block keeps line tests",
       "<pre>make\nmake install\nThe build installs the collector into the prefix.\n}</pre>",
       "The build installs the collector into the prefix."},
      // Each line keeps its indentation and inner blank lines stay; white space at line ends and
      // blank lines around the block go.
      {"rule text in a code block keeps its lines as written",
       "<pre>\n \t\n  alert tcp any any -> any 443 (msg:\"x\";   \n  sid:1; rev:2;)\n\n  }\n \n</pre>",
       "  alert tcp any any -> any 443 (msg:\"x\";\n  sid:1; rev:2;)\n\n  }"},
      {"rule markers outside code-like blocks do nothing",
       p("condition:\n" + lng), lng},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_to_article_text(c.html), c.expected);
  }
}

TEST(HtmlToArticleText, NestedTextWrappersStayBounded) {
  // Every wrapper is a block of its own whose text holds all text below it.
  std::string html;
  for (int i = 0; i < 400; ++i) {
    html += "<div>level " + std::to_string(i) + " ";
  }
  // About 89 KB of innermost text under 400 wrappers would come to some 35 MB if each wrapper
  // returned all of it.
  for (int i = 0; i < 2000; ++i) {
    html += "line " + std::to_string(i) + " of the innermost text of this page\n";
  }
  std::string text = html_to_article_text(html);
  EXPECT_TRUE(text.starts_with("level 0 level 1 level 2 "));
  // The page is about 95 KB, so this allows roughly 1.2 MB.
  EXPECT_LE(text.size(), 2 * html.size() + 1024 * 1024);
  // The outermost block alone is shorter than the page, since the tags are gone. A longer result
  // proves that inner blocks are returned too and that the bound does not simply stop after the
  // first one.
  EXPECT_GT(text.size(), html.size());
}

// Nested blocks that hold many nodes and little text: each block's text walks its whole
// subtree, so reading counts the nodes visited as well as the text bytes (500 nested divs over
// 1 MB of <br> took 5.5 s).
TEST(HtmlToArticleText, NestedBlocksOfManyNodesStayBounded) {
  std::string breaks;
  // The breaks are 120 KB of markup but almost no text, so a limit on text bytes alone would
  // hardly notice them.
  for (int i = 0; i < 30000; ++i) {
    breaks += "<br>";
  }
  struct Case {
    const char* name;
    std::string open;
    std::string first_block;
  };
  std::string divs;
  std::string tables;
  for (int i = 0; i < 400; ++i) {
    divs += "<div>level " + std::to_string(i) + " ";
    // A table cell is a block of its own too, so nested tables reach the same repeated walk by
    // another element.
    if (i < 120) {
      tables += "<table><tr><td>cell " + std::to_string(i) + " ";
    }
  }
  const Case cases[] = {{"divs", divs, "level 0 level 1 level 2 "},
                        {"table cells", tables, "cell 0 cell 1 cell 2 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = c.open + breaks + "the end of the page";
    std::string text = html_to_article_text(html);
    // The outermost block comes first and must still be there, however many of the deeper ones the
    // budget leaves out.
    EXPECT_TRUE(text.starts_with(c.first_block));
    size_t blocks = 1;
    // Blocks are joined by a blank line, so the count is one more than the separators found.
    // Stepping on by 2 moves past the separator just counted.
    for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) {
      ++blocks;
    }
    // Every block costs at least the 30000 breaks below it.
    EXPECT_LE(blocks, html::nested_text_budget(html.size()) / 30000 + 1);
  }
}

// The result is nullopt, not an empty string, when there is no usable section: no heading, a
// heading that shares its paragraph with text, or a stop paragraph directly after the heading.
TEST(HtmlBlocksToText, Cases) {
  struct Case {
    const char* name;
    std::string html;
    std::optional<std::string> expected;
  };
  const std::string five = "One. Two. Three. Four. Five.";
  // Whole paragraphs are gathered after the heading until four sentence marks are reached. With A.
  // to E. in five paragraphs the fourth completes the count and E. is left out; One. to Five. in a
  // single paragraph exceeds it but is not split, and More. is not added. An executive summary is
  // preferred to a takeaway even when it comes later on the page. Character references stay as
  // written, while the no-break character itself becomes a space.
  const Case cases[] = {
      {"no heading", "<p>Executive summary of the case follows here.</p>", std::nullopt},
      {"heading shares its paragraph", "<p>Executive Summary\nAttackers did things.</p>",
       std::nullopt},
      {"heading without text after", "<h2>Executive Summary</h2>", std::nullopt},
      {"one paragraph of five sentences taken whole",
       "<h2>Executive Summary</h2><p>" + five + "</p><p>More.</p>", five},
      {"one-sentence paragraphs until four marks",
       "<h3>Executive Summary</h3><p>A.</p><p>B.</p><p>C.</p><p>D.</p><p>E.</p>", "A. B. C. D."},
      {"takeaway heading when no executive summary",
       "<h2>The  Takeaway</h2><p>Patch now.</p>", "Patch now."},
      {"executive summary wins over an earlier takeaway",
       "<h2>The Takeaway</h2><p>No.</p><h2>executive summary</h2><p>Yes.</p>", "Yes."},
      {"stop at tags line", "<h2>Executive Summary</h2><p>Yes.</p><p>Tags malware</p><p>No.</p>",
       "Yes."},
      {"stop at about unit 42",
       "<h2>Executive Summary</h2><p>Yes.</p><p>About Unit 42 team</p>", "Yes."},
      {"stop paragraph first gives nothing",
       "<h2>Executive Summary</h2><p>Additional resources</p><p>No.</p>", std::nullopt},
      {"tagged words are not a stop", "<h2>Executive Summary</h2><p>Tagsy words.</p>",
       "Tagsy words."},
      {"references stay, the no-break character becomes a space",
       "<h2>Executive Summary</h2><p>a&nbsp;b\xC2\xA0" "c &amp; d</p>", "a&nbsp;b c &amp; d"},
      {"script and style removed, tags with attributes removed",
       "<h2>Executive Summary</h2><p class=x>A <script type=x>var a;</script><style>p{}</style>"
       "<b>bold</b> text.</p>",
       "A bold text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_blocks_to_text(c.html), c.expected);
  }
}

TEST(HtmlBlocksToText, CutAtCharacterBoundary) {
  // 1199 ASCII bytes put the two-byte character across the 1200 mark. A cut exactly there would
  // keep its first byte alone and leave invalid UTF-8, so the text has to end one byte earlier.
  std::string body(1199, 'a');
  body += "\xC3\xA9xyz";  // "é" occupies bytes 1199 and 1200
  auto text = html_blocks_to_text("<h2>Executive Summary</h2><p>" + body + "</p>");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(1199, 'a'));
}

TEST(LineDedupKey, Cases) {
  EXPECT_EQ(line_dedup_key("  Hello \t WORLD\n"), "hello world");
  // Lower-casing reaches beyond ASCII, and the ideographic space (U+3000) counts as white space
  // like a blank or a tab.
  EXPECT_EQ(line_dedup_key("ÄRGER\xE3\x80\x80" "Straße"), "ärger straße");
  EXPECT_EQ(line_dedup_key(""), "");
}

TEST(CollapseLineSpaces, Cases) {
  EXPECT_EQ(collapse_line_spaces("  a \t\r b  "), "a b");
  // U+3000 is trimmed at the ends, but inside the line just the run of ordinary blanks shrinks,
  // and both no-break spaces stay. The literal is split because a hex escape takes in every hex
  // digit that follows it, and a and b are such digits.
  EXPECT_EQ(collapse_line_spaces("\xE3\x80\x80" "a\xC2\xA0\xC2\xA0" "b  c\xE3\x80\x80"),
            "a\xC2\xA0\xC2\xA0" "b c");
  EXPECT_EQ(collapse_line_spaces(" \t "), "");
}

}  // namespace
}  // namespace vt::summarizer
