/*
 * Specifies the generic article summary and the text steps beneath it. summarize_article prefers a
 * section under a summary heading, as found by extract_summary_section. Otherwise it takes the
 * opening sentence of each of the first paragraphs, tops up from the body when there are too few,
 * drops the first pick and cuts the rest to a byte limit. drop_noise_lines and
 * strip_title_byline_date are tested apart, since they settle what counts as the first paragraph.
 * The functions take and return plain strings, so no test depends on another.
 */
#include "engine/summarizer/summary.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

namespace vt::summarizer {
namespace {

using text::repeat;

TEST(ExtractSummarySection, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  };
  // The section is the text after the first heading line, up to a full stop. It is refused when it
  // has fewer than five words, or when it has no full stop and is under 30 bytes. A heading is
  // matched by prefix only, so "Overviewing" loses "Overview" and leaves "ing". A refusal is
  // final: the Executive Summary further down is not tried in its place.
  const Case cases[] = {
      {"executive summary on its own line",
       "Executive Summary\nThe group targeted banks in Asia. It used phishing.",
       "The group targeted banks in Asia."},
      {"heading found by prefix", "Summary of events: The group used phishing.",
       "of events: The group used phishing."},
      {"overviewing counts as overview, no full stop needed",
       "Intro\nOverviewing the campaign, we saw the actor move across hosts",
       "ing the campaign, we saw the actor move across hosts"},
      {"fewer than five words", "Summary: Version 3.5 released.", std::nullopt},
      {"the first heading line decides alone",
       "Summary: Version 3.5 released.\nExecutive Summary\nThe group targeted banks in Asia today.",
       std::nullopt},
      {"no full stop and under 30 bytes", "Summary: four words only here", std::nullopt},
      {"spaces and line breaks collapse",
       "Intro line\n  Key Findings\n\n  The actor   reused\ninfrastructure from 2022.",
       "The actor reused infrastructure from 2022."},
      {"dashes and colons in front go", "Highlights \u2014 : The loader was updated twice this year.",
       "The loader was updated twice this year."},
      {"carriage returns are line breaks", "Overview\r\nThe group targeted banks in Asia.\r\n",
       "The group targeted banks in Asia."},
      {"nothing after the heading", "Summary:  \n - ", std::nullopt},
      {"no heading", "No heading here. Just text.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_summary_section(c.text), c.expected);
  }
}

TEST(ExtractSummarySection, LongSectionIsCutOnACharacterBoundary) {
  // Six-byte words "www\u00E9 ": byte 1000 falls inside the fourth character of a word.
  auto section = extract_summary_section("Summary: " + repeat("www\u00E9 ", 300));
  ASSERT_TRUE(section);
  // 166 words fill 996 bytes and "www" brings them to 999. The next letter would take bytes 1000
  // and 1001, so it is left out whole.
  EXPECT_EQ(section->size(), 999u);
  EXPECT_TRUE(text::is_valid_utf8(*section));
}

TEST(DropNoiseLines, DropsChromeAndKeepsParagraphs) {
  const std::string text =
      "By the Research Team\n12 March 2024\nMinute read\nShare this\nLinkedIn\nUpdated: 2 days ago\n"
      "----------------------------------------\n5 minute read\nShare on Twitter\n"
      "We saw a long sentence that mentions Twitter and goes on.\n\n\n"
      "Short\nSecond paragraph line one.\r\nEditor's note: ignore\nSecond paragraph line two.\n";
  // Position matters for noise words: "Minute read" goes but "5 minute read" stays, and Twitter
  // inside a sentence does no harm. Several blank lines shrink to one break, and the dropped
  // "Short" adds none. Taking out the editor's note leaves its neighbours in one paragraph, joined
  // by a single line feed.
  EXPECT_EQ(drop_noise_lines(text),
            "5 minute read\nWe saw a long sentence that mentions Twitter and goes on.\n\n"
            "Second paragraph line one.\nSecond paragraph line two.");
}

TEST(DropNoiseLines, BreaksBeforeTheFirstKeptLineAreIgnored) {
  // A paragraph break is written only between kept lines, so the breaks around "Share" and at the
  // end leave no trace.
  EXPECT_EQ(drop_noise_lines("\n\nShare\n\nThe first kept line.\n\n"), "The first kept line.");
  EXPECT_EQ(drop_noise_lines(""), "");
}

TEST(StripTitleBylineDate, Cases) {
  struct Case {
    const char* name;
    std::string title;
    std::string text;
    std::string expected;
  };
  // The title goes first, which brings the byline to the front of the text. A byline runs up to a
  // bar; hyphens and full stops do not end it, so a line without a bar can vanish whole. The title
  // is removed only where the text starts with it. Case is ignored for ASCII letters alone, which
  // is why the two forms of the umlaut differ.
  const Case cases[] = {
      {"title in another case and a byline", "Big Breach at ACME",
       "  BIG BREACH AT acme\nBy the Research Team | The group targeted banks.", "The group targeted banks."},
      {"date line with category and read-more", "",
       "03/14/2024 - in Research - Read more\n\nThe group targeted banks.", "The group targeted banks."},
      {"written by", "", "Written by Jane Doe | The loader runs.", "The loader runs."},
      {"hyphens and full stops do not end the byline", "", "By Jane Doe - The loader runs. It spreads.", ""},
      {"the byline pattern also eats a sentence start", "",
       "By exploiting the flaw, attackers gained access to servers.", ""},
      {"empty title removes nothing", "", "The title. Then text.", "The title. Then text."},
      {"title elsewhere stays", "Big Breach", "Intro: Big Breach happened.", "Intro: Big Breach happened."},
      {"non-ASCII letters must match exactly", "\u00C4rger im Netz", "\u00E4rger im Netz\nText follows here.",
       "\u00E4rger im Netz\nText follows here."},
      {"body shorter than the title", "A very long title indeed", "A very", "A very"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_title_byline_date(c.title, c.text), c.expected);
  }
}

// A section is returned as found: its only sentence is not dropped as a first pick, and no others
// are added to reach five.
TEST(SummarizeArticle, TheSectionWinsAndLimitsDoNotApply) {
  EXPECT_EQ(summarize_article("T", "Executive Summary\nThe group targeted banks in Asia. It used phishing.",
                              k_summary_limits),
            "The group targeted banks in Asia.");
}

// Eight paragraphs give eight openers, and dropping the first leaves numbers 2 to 8. Eight is
// already more than five, so no second sentence is added, and paragraphs 9 and 10 are not used.
TEST(SummarizeArticle, FirstSentencesOfEightParagraphsLessTheFirst) {
  std::string text;
  for (int i = 1; i <= 10; ++i) {
    text += fmt::format("Paragraph number {} opens here. Its second sentence follows.\n\n", i);
  }
  std::string expected;
  for (int i = 2; i <= 8; ++i) {
    expected += fmt::format("{}Paragraph number {} opens here.", i > 2 ? " " : "", i);
  }
  EXPECT_EQ(summarize_article("", text, k_summary_limits), expected);
}

TEST(SummarizeArticle, TopsUpToFiveFromTheWholeBody) {
  const std::string text = "Alpha one. Alpha two. Alpha three.\n\nBeta one. Beta two. Beta three.";
  // The openers are Alpha one and Beta one. Alpha two, Alpha three and Beta two bring the picks to
  // five, in body order behind the openers; then Alpha one is dropped.
  EXPECT_EQ(summarize_article("", text, k_summary_limits), "Beta one. Alpha two. Alpha three. Beta two.");
}

TEST(SummarizeArticle, TopUpPassesOverSentencesThatDifferOnlyInSpacing) {
  const std::string text = "Alpha  one.\n\nAlpha one. Gamma two.";
  // The top-up compares sentences with their spacing evened out, so neither form of "Alpha one."
  // is added again. The two openers are both kept even so, and after the first is dropped the
  // second remains.
  EXPECT_EQ(summarize_article("", text, k_summary_limits), "Alpha one. Gamma two.");
}

// The first pick is dropped only if something would be left.
TEST(SummarizeArticle, ASingleSentenceStays) {
  EXPECT_EQ(summarize_article("", "Only one sentence here without an end", k_summary_limits),
            "Only one sentence here without an end");
}

TEST(SummarizeArticle, TitleBylineAndNoiseDoNotReachTheSummary) {
  const std::string text =
      "Big Breach at ACME\nBy the Research Team\n12 March 2024\nShare this\n\n"
      "The intruders came in through a VPN appliance. They stayed for weeks.\n\n"
      "Files were copied to a cloud bucket. Nobody noticed.";
  // The intruders sentence is the first pick and is dropped. Had the title or byline stayed in,
  // one of them would have been dropped in its place.
  EXPECT_EQ(summarize_article("Big Breach at ACME", text, k_summary_limits),
            "Files were copied to a cloud bucket. They stayed for weeks. Nobody noticed.");
}

TEST(SummarizeArticle, CutAtTheByteLimitOnACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    size_t expected_size;
  };
  // Each text is a single sentence, so it is kept and the cut alone decides the size. In the first
  // row 1 + 899 * 2 = 1799 and in the second 2 + 599 * 3 = 1799; one more character would pass
  // 1800. In the last row byte 1800 is the space, which is trimmed.
  const Case cases[] = {
      {"two-byte characters, limit inside one", "a" + repeat("\u00E9", 1000), 1799},
      {"three-byte characters, limit inside one", "ab" + repeat("\u4E2D", 700), 1799},
      {"ASCII cut inside a word", repeat("abcdefghij", 200), 1800},
      {"trailing space after the cut is trimmed", repeat("x", 1799) + " tail words", 1799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = summarize_article("", c.text, k_summary_limits);
    EXPECT_EQ(s.size(), c.expected_size);
    EXPECT_TRUE(text::is_valid_utf8(s));
    // Whatever remains must be an unchanged beginning of the input.
    EXPECT_EQ(c.text.compare(0, s.size(), s), 0);
  }
}

TEST(SummarizeArticle, OtherLimitsAreHonoured) {
  const std::string text = "One a. Two b. Three c.\n\nFour d. Five e.\n\nSix f.";
  // The limits are, in order, the number of paragraphs, the number of sentences to top up to, and
  // bytes. Two paragraphs give "One a." and "Four d.", which meets the goal of two, and the first
  // is dropped.
  EXPECT_EQ(summarize_article("", text, SummaryLimits{2, 2, 1800}), "Four d.");
  // The full text would begin "Four d. Six f."; ten bytes end it after "Si".
  EXPECT_EQ(summarize_article("", text, SummaryLimits{8, 5, 10}), "Four d. Si");
}

TEST(SummarizeArticle, BadInputGivesEmptyOrWholeSummaries) {
  EXPECT_EQ(summarize_article("", "", k_summary_limits), "");
  EXPECT_EQ(summarize_article("Title", "  \n\n\u200B  ", k_summary_limits), "");
  // Markup is not removed at this level, so tags come back as ordinary text.
  EXPECT_EQ(summarize_article("", "<div><span></span></div>", k_summary_limits), "<div><span></span></div>");
  std::string bad = summarize_article("", "The \xFF loader. It \xC3 ran.", k_summary_limits);
  // Broken bytes are passed through here as they are; it is the database pass that puts U+FFFD in
  // their place.
  EXPECT_EQ(bad, "It \xC3 ran.");
}

}  // namespace
}  // namespace vt::summarizer
