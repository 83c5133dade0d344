/*
 * Feeds page text to two cleaners and compares the result exactly. clean_advisory_page gathers the
 * opening paragraphs of a notice up to a stop line or a length limit, while
 * clean_detection_content_page picks the first paragraph that reads as prose. When nothing
 * qualifies, both fall back to the page content, which the last test shows to be cut at a size
 * limit.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "shared/text.hpp"
#include "tests/summarizer/prose.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::summarizer {
namespace {

using test::prose;

TEST(CleanAdvisoryPage, Cases) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // In the first case lines without sentence marks are dropped, wrapped lines are joined with a
  // space, and "Key Recommendations" ends the scan. The four-paragraph case leaves out "Five."
  // although only five sentences were taken, so paragraphs are limited separately. In the
  // sixth-sentence case the ends are "warned.", "hit!", "it?", "Yes.", "Two." and "Three."; the
  // dots in "U.S.", "1.2" and "example.com" do not count.
  const Case cases[] = {
      {"release date header, dateline, stop section",
       "CISA Releases Guidance\nRELEASE DATE: May 1, 2024\nHeading Without Marks\n"
       "WASHINGTON \u2013 Today CISA published guidance\nfor vendors.\n\nRead guidance here\nIt names three "
       "steps.\n\n"
       "Key Recommendations\nPatch now.",
       "WASHINGTON \u2013 Today CISA published guidance for vendors. It names three steps."},
      {"without a start word the scan starts at the second line",
       "Line one. Skipped.\nLine two. Kept.\nAbout CISA\nNo.", "Line two. Kept."},
      {"lead of four paragraphs, five sentences",
       "Header\nOne.\n\nTwo.\n\nThree.\n\nFour a. Four b.\n\nFive.\n\nSix.",
       "One. Two. Three. Four a. Four b."},
      {"cut after the sixth sentence end",
       "Header\nThe U.S. agency warned. Version 1.2 of example.com is hit! Is it? Yes. Two. Three. Four. "
       "Five.",
       "The U.S. agency warned. Version 1.2 of example.com is hit! Is it? Yes. Two. Three."},
      {"stop words inside lines", "Header\nFirst part.\nSee our privacy & use policy\nLater.", "First part."},
      {"tags line stops", "Header\nFirst part.\nTags\nLater.", "First part."},
      {"nothing starts: the whole content", "  Header\nNo marks here\nNor here  ",
       "Header\nNo marks here\nNor here"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_advisory_page(c.content), c.expected);
  }
}

TEST(CleanDetectionContentPage, Cases) {
  // The paragraph that several cases expect back unchanged, placed after others that must be
  // passed over.
  const std::string p = prose(24, "rule") + " It detects the loader.";
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The limit on semicolons lies between the two paragraphs of the second case: "a;b;c;d;e;f;g"
  // has six and is skipped, "a;b;c;d;e;f" has five and is taken. The first case puts another prose
  // paragraph after p to show that the search stops at the first match.
  const Case cases[] = {
      {"first prose paragraph after the noise",
       prose(18, "short") +
           " More.\n\n"
           "{\"@context\":\"https://schema.org\",\"@type\":\"Article\", \"headline\": \"x\"} " +
           prose(20) +
           " x. y\n\n"
           "We use cookies to improve your experience and to measure traffic. Accept all cookies to go on "
           "reading this page.\n\n"
           "Why SOC Prime: " +
           prose(22) + " Next.\n\n" + p + "\n\n" + prose(30, "later") + " Again.",
       p},
      {"six semicolons skip, five pass",
       prose(20, "six") + " a;b;c;d;e;f;g. Next\n\n" + prose(20, "five") + " a;b;c;d;e;f. Next",
       prose(20, "five") + " a;b;c;d;e;f. Next"},
      {"image CSS and the theme assignment skip",
       "img:is([sizes=\"auto\" i]) { contain-intrinsic-size: 3000px } " + prose(20) +
           " a. b\n\n"
           "var templateUrl = 'https://socprime.com/wp-content/themes/socprime'; " +
           prose(20, "t") + " a. b\n\n" + p,
       p},
      {"a paragraph without a full stop and a space", prose(30) + "\n\n" + p, p},
      {"lines of one paragraph are joined", "  " + prose(12, "x") + "\n" + prose(12, "y") + " Ok. done",
       prose(12, "x") + " " + prose(12, "y") + " Ok. done"},
      {"navigation only: the whole page", "Products\nPlatform\n\nPricing", "Products\nPlatform\n\nPricing"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_detection_content_page(c.content), c.expected);
  }
}

TEST(CleanDetectionContentPage, WholePageIsCutOnACharacterBoundary) {
  std::string page;
  // Each character takes three bytes in UTF-8, so the loop ends at exactly 3000 bytes, or 1000
  // characters.
  while (page.size() < 3000) {
    page += "\u4E2D";
  }
  std::string out = clean_detection_content_page(page);
  // 1998 bytes are 666 whole characters. A cut at 1999 or 2000 would split the next one and leave
  // invalid UTF-8.
  EXPECT_EQ(out.size(), 1998u);
  EXPECT_TRUE(text::is_valid_utf8(out));
}

}  // namespace
}  // namespace vt::summarizer
