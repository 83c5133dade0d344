/*
 * Pins down how the text of a research blog page becomes a summary, or none. The page is cut into
 * pieces, first at blank lines; the line checks tell prose from headings, menus, labels and
 * script, and summarize_research_blog_page joins the pieces that count as prose. It looks after a
 * summary heading first and falls back to a run of accepted pieces elsewhere on the page. The
 * tests share no state and build most of their input with prose(), whose exact word count lets
 * every length be worked out by hand.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "tests/summarizer/prose.hpp"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::summarizer {
namespace {

using test::prose;

// The blank line between pieces makes each one a part of its own. Callers pass at least four
// pieces, because a page with fewer parts is cut again at every line.
std::string page(const std::vector<std::string>& pieces) {
  return fmt::format("{}", fmt::join(pieces, "\n\n"));
}

TEST(IsSummaryCandidateLine, Cases) {
  struct Case {
    const char* name;
    std::string piece;
    bool expected;
  };
  // Twelve words is the lowest accepted count, but as it stands this line is taken for a heading.
  // A full stop is enough to make it a sentence, and so is growing it to 63 bytes, as the "three
  // large banks" row does.
  const std::string twelve = "The group sent phishing mails to the staff of six big banks";  // 59 bytes
  // prose(14) passes by itself, so in the rows built on it the added prefix or suffix alone
  // decides the result.
  const Case cases[] = {
      {"empty", "", false},
      {"eleven words", "The group sent phishing mails to staff of three large banks.", false},
      {"twelve words", twelve + ".", true},
      {"twelve heading-shaped words under 65 bytes", twelve, false},
      {"too long for the heading pattern", "The group sent phishing mails to the staff of three large banks",
       true},
      {"lower-case prefix", "Tags: " + prose(14), false},
      {"recent with a blank", "Recent " + prose(14), false},
      {"exactly insights", "insights", false},
      {"boilerplate phrase in any case", prose(14) + " SUBSCRIBE now", false},
      {"phrase inside a longer word", "Volumes of " + prose(14), false},
      {"script marker", prose(14) + " window.location", false},
      {"brace", prose(14) + " {", false},
      {"call end", prose(14) + " f();", false},
      {"label and colon", "Threat Actor: " + prose(14), false},
      {"dash bullet", "- " + prose(14), false},
      {"bullet character", "\u2022 " + prose(14), false},
      {"numbered item", "1) " + prose(14), false},
      {"number and full stop", "12. " + prose(14), false},
      {"number without a blank after the stop", "2024.05 " + prose(14), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_summary_candidate_line(c.piece), c.expected);
  }
}

TEST(IsBoilerplatePhrase, Cases) {
  EXPECT_TRUE(is_boilerplate_phrase("Share on LinkedIn"));
  EXPECT_TRUE(is_boilerplate_phrase("Read also: the other story"));
  EXPECT_TRUE(is_boilerplate_phrase("Thousands of subscribers read it"));
  EXPECT_TRUE(is_boilerplate_phrase("Your browser does not support the video tag."));
  // The word "share" is not enough; it has to be part of a longer phrase such as "Share on".
  EXPECT_FALSE(is_boilerplate_phrase("We share data with partners"));
  EXPECT_FALSE(is_boilerplate_phrase(prose(20)));
}

TEST(IsScriptConfigNoise, NeedsTwoDifferentMarkers) {
  EXPECT_FALSE(is_script_config_noise("see window.open in the sample"));
  // Three hits of one marker still count as one, whereas jQuery with document.write makes two.
  EXPECT_FALSE(is_script_config_noise("window.a window.b window.c"));
  EXPECT_TRUE(is_script_config_noise("uses jQuery and document.write"));
  EXPECT_TRUE(is_script_config_noise("  webData.globalConfig = {}  "));
  EXPECT_FALSE(is_script_config_noise(""));
}

TEST(SummarizeResearchBlogPage, HeadingThenTakeRule) {
  const std::string p30 = prose(30, "actor");
  // At 83 and 77 bytes the two stay under 300 even when joined, so where a third piece is left
  // out, size is not what stopped it.
  const std::string short_a = prose(14, "alpha");  // under 300 bytes
  const std::string short_b = prose(14, "beta");
  const std::string long_a = prose(50, "gamma");  // 300 bytes or more
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::string> expected;
  };
  // After a heading, rejected pieces are passed over until one is accepted; a single further piece
  // may join it, and only if the first is under 300 bytes. In the second row p30 is therefore left
  // out although just 161 bytes were gathered.
  const Case cases[] = {
      {"breadcrumb passed over", {"Executive Summary", "Home / Research", p30, "Related Articles"}, p30},
      {"short first piece takes the next", {"The Takeaway", short_a, short_b, p30}, short_a + " " + short_b},
      {"long first piece stands alone", {"Executive Summary", long_a, short_b, p30}, long_a},
      {"heading words share a piece with text",
       {"Intro", "Executive Summary: " + short_a, "Menu", long_a, short_b},
       long_a},
      {"rejected pieces after the heading lead to pass 3",
       {short_a, short_b, "Executive Summary", "Tags: x", "menu"},
       short_a + " " + short_b},
      {"nothing accepted", {"Executive Summary", "Tags: x", "Menu", "Back to top"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summarize_research_blog_page(page(c.pieces)), c.expected);
  }
  // Having no summary is reported as nullopt, not as an empty string.
  EXPECT_EQ(summarize_research_blog_page(""), std::nullopt);
}

TEST(SummarizeResearchBlogPage, PassThreeRunsUntilThreeHundredBytes) {
  const std::string a = prose(40, "alpha");
  const std::string b = prose(140, "beta");
  const std::string c = prose(14, "gamma");
  // Guards the premise: a has 252 bytes. With 300 or more the run would end before b, and the test
  // would show nothing about going on.
  ASSERT_LT(a.size(), 300u);
  std::string summary = *summarize_research_blog_page(page({"Menu", a, b, c}));
  // The size is looked at between pieces, so b is taken whole and brings the total to 252 + 1 +
  // 853 = 1106 bytes; c is then not reached.
  EXPECT_EQ(summary, a + " " + b);
  EXPECT_GT(summary.size(), 1000u);
}

// At 83 bytes a is too short to end the run, so in the first call it is the rejected line "Menu"
// that keeps b out.
TEST(SummarizeResearchBlogPage, FewerThanFourPartsAreCutIntoLines) {
  const std::string a = prose(14, "alpha");
  const std::string b = prose(14, "beta");
  // Three blank-line parts: cut again at every line, so "Menu" separates a from b.
  EXPECT_EQ(summarize_research_blog_page(a + "\nMenu\n" + b + "\n\nTags: x\n\nnext: y"), a);
  // Four parts stay whole: the first piece holds a, the line "Menu" and b, and is accepted.
  EXPECT_EQ(summarize_research_blog_page(a + "\nMenu\n" + b + "\n\nTags: x\n\nnext: y\n\nMenu"),
            a + "\nMenu\n" + b);
}

TEST(SummarizeResearchBlogPage, ScriptRunTogetherWithProseIsSplitOff) {
  const std::string a = prose(14, "alpha");
  // Prose and script share one line, so cutting at blank lines or line feeds cannot part them; the
  // split has to be found inside the line.
  const std::string content =
      a + " var ajax_url = '/wp-admin/admin-ajax.php';" + " function go() { return 1; }";
  EXPECT_EQ(summarize_research_blog_page(content), a);
}

}  // namespace
}  // namespace vt::summarizer
