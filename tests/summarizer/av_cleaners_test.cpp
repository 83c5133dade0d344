/*
 * Checks how two cleaners reduce a page to its single best paragraph. Lines recognised as page
 * furniture or analytics code go first, the remaining lines of a paragraph are joined with blanks,
 * and one paragraph is then picked, mainly by its number of letters. The tie rule depends on the
 * path taken, so several cases use paragraphs with equal counts. When no paragraph is left, both
 * return the page with its spacing normalised.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "tests/summarizer/prose.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::summarizer {
namespace {

using test::prose;

TEST(FilterResearchSiteLines, Cases) {
  const std::string a = prose(12, "alpha");
  const std::string longer = prose(30, "beta");
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The two sentences of the tie case have 16 letters each, so their order alone decides. A
  // paragraph opening with a short-form date beats one with more letters and loses that date.
  // January written out does not count as short, but May does, being the same in both forms.
  const Case cases[] = {
      {"most letters wins", a + "\n\n" + longer + "\n\n" + a, longer},
      {"equal letters: the later one", "Alpha one two three.\n\nBravo three two one.",
       "Bravo three two one."},
      {"post furniture goes in any case, its paragraph with it",
       "Posted on May 5\nTHANKS for reading this far\n\n" + a, a},
      {"tags with a blank is judged as a short label and stays", "Tags: malware\n" + a, "Tags: malware " + a},
      {"short label of letters and signs goes", "Research Team 2024\n" + a, a},
      {"a comma keeps it", "Research, Team\n" + a, "Research, Team " + a},
      {"four short words stay", "A B C D\n" + a, "A B C D " + a},
      {"a short-date paragraph beats more letters, without its date",
       a + "\n\nJan 5, 2024 the loader came back.\n\n" + longer, "the loader came back."},
      {"on and a full May", "On May 5 2024 it began.\n\n" + longer, "it began."},
      {"a full month name is no short date", "January 5, 2024 it began.\n\n" + longer, longer},
      {"leading long date and reading time removed", "12 March 2024 minute read " + longer, longer},
      {"a counted reading time stays", "12 March 2024 5 minute read " + longer, "5 minute read " + longer},
      {"no paragraph: the page with spacing normalised", "Posted on  \t May\u00A05\r\nThanks  all",
       "Posted on May 5 \nThanks all"},
      {"empty page", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_research_site_lines(c.content), c.expected);
  }
}

TEST(CleanAnalyticsNoise, Cases) {
  const std::string p19 = prose(19, "alpha");
  const std::string p20 = prose(20, "beta");
  const std::string p20b = prose(20, "gamm");  // as many letters as p20
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // From twenty words on a paragraph is eligible, and the first of equals wins; among shorter ones
  // it is the last of equals, as with the two sentences of 11 letters. The long paragraph loses to
  // one of twenty words because boomerang counts as an analytics word.
  const Case cases[] = {
      {"analytics and symbol lines go",
       "window.dataLayer = window.dataLayer || [];\n<script src=https://www.googletagmanager.com/gtm.js>\n"
       "<iframe src=x>\n-- | -- | --\n" +
           p20,
       p20},
      {"41 signs stay", std::string(41, '-') + "\n" + p19, std::string(41, '-') + " " + p19},
      {"short paragraphs only: most letters, the later on a tie", "Alpha one two.\n\nBravo two one.",
       "Bravo two one."},
      {"nineteen words are never eligible", p19 + "\n\n" + p20, p20},
      {"eligible ties: the earlier", p20 + "\n\n" + p20b, p20},
      {"an eligible paragraph beats a longer one with analytics words",
       p20 + "\n\n" + prose(60, "delta") + " boomerang", p20},
      {"only noise: the page as it was, spacing normalised", "dataLayer.push(1);\n  BOOMR.init()  ",
       "dataLayer.push(1);\n BOOMR.init()"},
      {"empty page", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_analytics_noise(c.content), c.expected);
  }
}

TEST(PickMostLetters, LastOfEqualCountsWins) {
  std::vector<std::string_view> rest = {"abc", "ab", "xyz"};
  // The first argument brings its letter count along. A count of 3 ties with abc and xyz, so the
  // last of them wins; a count of 4 beats the rest.
  EXPECT_EQ(pick_most_letters({"cba", 3}, rest), "xyz");
  EXPECT_EQ(pick_most_letters({"abcd", 4}, rest), "abcd");
  EXPECT_EQ(pick_most_letters({"", 0}, {}), "");
}

}  // namespace
}  // namespace vt::summarizer
