/*
 * Checks the cleaning of research blog pages against fixed results, from yes/no tests on one piece
 * of text up to whole pages. Table rows feed looks_like_script_config, is_prose_paragraph and
 * clean_research_blog_html, and one fixture page is compared with its stored text. The second half
 * uses a regular expression as the reference for detail::find_exec_summary_heading_end, first on
 * hand-picked markup and then on generated strings. That pattern is written out in both tests, so
 * a change to it has to be made twice.
 */
#include "engine/feeds/research_blog.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::feeds {
namespace {

std::string read_fixture(const std::string& name) {
  auto text = paths::read_file(std::filesystem::path(VT_SOURCE_DIR) / "tests/feeds/fixtures" / name);
  // ASSERT compiles only in functions that return void, so a missing fixture is recorded with
  // EXPECT and read as an empty string. The recorded failure matters when both files of a golden
  // pair are missing, because their two empty strings could compare equal.
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

using text::repeat;

// 123 letters of prose with a full stop.
const std::string k_prose =
    "The actor sends mail with a link to a fake browser update page, which then installs a "
    "stealer that copies saved passwords, session cookies and wallets.";

TEST(LooksLikeScriptConfig, Cases) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  // The marker in the last row starts at offset 800, directly after the filler, and no longer
  // counts there. The row before it is 9 + 791 = 800 characters but 9 + 791 * 3 = 2382 bytes, so
  // mixing up the two units changes its result.
  const Case cases[] = {
      {"empty", "", false},
      {"no marker", "{}[]();;==1234567890", false},
      {"var inside prose", "Researchers say the var iable naming of the malware is odd and " + k_prose, false},
      {"minified script", "!function(e){var t={};return e[0]=1,t}({1:[0,2],2:[3,4]});", true},
      {"non-ASCII letters with document.",
       "document." + repeat("\xE4\xB8\xAD", 791), true},  // 800 characters, ~0.33 letters/byte
      {"marker beyond the window", repeat("=", 800) + "document.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looks_like_script_config(c.text), c.expected);
  }
}

TEST(IsProseParagraph, Cases) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Without a full stop the word count decides: eleven words fail and twelve pass, while three
  // words with a full stop are enough. Capitals must not dominate: the last row has 24 of them
  // among 26 letters.
  const Case cases[] = {
      {"", false},
      {"1234 5678.", false},
      {"Patch it now.", true},
      {"THREAT ACTORS TARGET BANKS", false},
      {"one two three four five six seven eight nine ten eleven", false},
      {"one two three four five six seven eight nine ten eleven twelve", true},
      {"MOSTLY CAPITAL LETTERS HERE. ok", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_prose_paragraph(c.text), c.expected);
  }
}

TEST(CleanResearchBlogHtml, ExecutiveSummaryPageGolden) {
  EXPECT_EQ(clean_research_blog_html(read_fixture("research_blog_exec.html")),
            read_fixture("research_blog_exec.expected.txt"));
}

TEST(CleanResearchBlogHtml, Cases) {
  const std::string long_prose = repeat("Long prose sentence of the summary. ", 8);  // 288 bytes
  // Each repeated group is 6 bytes, so index 1500 is 2 + 249 * 6 + 4, the second byte of an "é".
  // Cutting at 1500 bytes would split that letter, so the cut moves back to 1499 and the result
  // ends in "t".
  const std::string big = "xx" + repeat("\xC3\xA9t\xC3\xA9 ", 400) + "fin.";  // byte 1500 inside "é"
  struct Case {
    const char* name;
    std::string html;
    std::string expected;
  };
  // A summary section that is found has the last word: if it holds only noise the result is empty,
  // whatever prose follows it. The block row pins two limits: nine characters are dropped and ten
  // kept, and "VIDEO" is noise while "videos" is not.
  const Case cases[] = {
      {"long first paragraph stands alone",
       "<h2>Executive Summary</h2><p>" + long_prose + "</p><p>" + k_prose + "</p>",
       long_prose.substr(0, long_prose.size() - 1)},
      {"section with only noise is empty although the page has prose",
       "<h2>Executive Summary</h2><p>Subscribe to our newsletter now.</p><h2>Next</h2><p>" +
           k_prose + "</p>",
       ""},
      {"section without paragraph elements uses its lines",
       "<h4>Executive Summary</h4><div>" + k_prose + "<br>second line</div><h3>x</h3>",
       k_prose},
      {"section result cut at 1500 bytes on a character boundary",
       "<h2>Executive Summary</h2><p>" + big + "</p>",
       big.substr(0, 1499)},
      {"block route keeps page order and drops short and noise paragraphs",
       "<p>123456789</p><h3>Third</h3><p>1234567890</p><h2>Sec&nbsp;ond</h2><p>" + k_prose +
           "</p><p>Watch the VIDEO here and now</p><p>Two videos were shown today</p>",
       "Third\n\n1234567890\n\nSec&nbsp;ond\n\n" + k_prose + "\n\nTwo videos were shown today"},
      {"pre opens a paragraph match too", "<pre>" + k_prose + "</pre><b>x</b></p>",
       k_prose + " x"},
      {"fallback: whole text with tags as spaces, line feeds kept",
       "<div>" + k_prose + "</div>\n<span>tail  end</span>", k_prose + " \n tail end"},
      {"too few letters", "<p>Short text here.</p>", ""},
      {"unclosed script hides nothing", "<script>var a = 1;<p>" + k_prose + "</p>",
       k_prose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_research_blog_html(c.html), c.expected);
  }
}

}  // namespace
}  // namespace vt::feeds

#include "shared/regex.hpp"

#include <array>
#include <random>

namespace vt::feeds {
namespace {

TEST(ExecSummaryHeading, SameAsThePattern) {
  // The tag run before the closing heading is greedy and can take a heading close as one of its
  // tags. In "</i></b></h2></h3>" it swallows "</h2>" and the match ends after "</h3>", so the
  // function must return that later end.
  static const Regex re = Regex::fixed(
      R"((?is)<h[1-4][^>]*>\s*(?:<[^>]+>)*\s*Executive\s+Summary\s*(?:<[^>]+>)*\s*</h[1-4]>)");
  const std::string cases[] = {
      "",
      "<h2>Executive Summary</h2>",
      "x<H3 class=a>\n <strong>EXECUTIVE \t SUMMARY</strong>\n</H3>rest",
      "<h2><b> Executive Summary</b></h2>",            // blank between tags: no match here
      "<h2><b><i>Executive Summary</i></b></h2></h3>", // greedy: ends after the last heading close
      "<h5>Executive Summary</h5><h1>Executive Summary</h1>",
      "<h1>ExecutiveSummary</h1><h4>Executive\xC2\xA0Summary</h4>",
      "<h2>Executive Summary</h2 >",
      "<h2>Executive Summary <b></b></h2>",
      "<h2>Executive Summary</b> </h2>",
      "<h2 title='<h3>'>Executive Summary</h2>",
      "<h2><h3><h2>Executive Summary</h2>",
      "<h2>Executive &nbsp;Summary</h2><h2>Executive Summary</h2>",
      "<h1>Executive Summary",
      "<h1>\xC3\xA9 Executive Summary</h1><h1>Executive Sum\xC5\xBF" "mary</h1>",
      "<h2><>Executive Summary</h2>",
      "<h1>Executive \xC5\xBFummary</h1>",
      "<h1><h2>\n <b>Executive Summary</b></h2>",  // the inner heading skips the blank
      "<h1><i><h3 class=x>\xC2\x85<b>Executive Summary</b></h3>",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    auto m = re.find(c);
    // The expected end comes from the pattern, so a new row needs no result written beside it.
    auto expected = m ? std::optional<size_t>(m->end()) : std::nullopt;
    EXPECT_EQ(detail::find_exec_summary_heading_end(c), expected);
  }
}


// Random headings built from the fragments the pattern cares about: tag runs with and without
// blanks between them, heading openings inside a run, Unicode blanks, both letter cases.
TEST(ExecSummaryHeading, SameAsThePatternOnRandomMarkup) {
  static const Regex re = Regex::fixed(
      R"((?is)<h[1-4][^>]*>\s*(?:<[^>]+>)*\s*Executive\s+Summary\s*(?:<[^>]+>)*\s*</h[1-4]>)");
  static constexpr std::array<std::string_view, 14> k_fragments = {
      "<h2>", "<H1 x>", "<h5>", "</h3>", "</H4>", "<h4", "<b>", "<>", ">", " ", "\n",
      "\xC2\x85", "\xE3\x80\x80", "x"};
  // The fixed seed repeats the same strings on each run with one standard library; another
  // library's distributions may map the engine's numbers differently.
  std::mt19937 rng(42);
  std::uniform_int_distribution<size_t> fragment(0, k_fragments.size() - 1);
  std::uniform_int_distribution<int> count(0, 5);
  auto fragments = [&](std::string& s) {
    for (int i = count(rng); i > 0; --i) {
      s += k_fragments[fragment(rng)];
    }
  };
  int matches = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string s;
    fragments(s);
    s += round % 4 == 0 ? "EXECUTIVE" : "Executive";
    // Round 7 gives "ExecutiveSummary", which the \s+ of the pattern refuses. Round 21 still gets
    // its blanks, because the test for 3 comes first.
    s += round % 3 == 0 ? " \n " : (round % 7 == 0 ? "" : " ");
    s += "Summary";
    fragments(s);
    // Odd rounds add no heading close here, so they match only if the last run of fragments
    // supplies "</h3>" or "</H4>".
    s += round % 2 == 0 ? "</h2>" : "<b>";
    fragments(s);
    auto m = re.find(s);
    matches += m ? 1 : 0;
    ASSERT_EQ(detail::find_exec_summary_heading_end(s), m ? std::optional<size_t>(m->end()) : std::nullopt)
        << s;
  }
  EXPECT_GT(matches, 1000);  // the generator does reach the interesting cases
}

}  // namespace
}  // namespace vt::feeds
