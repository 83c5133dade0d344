// The two cleaners that read raw page markup: the threat-report page and the sectioned
// research page.
#include "engine/summarizer/site_cleaners.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace vt::summarizer {
namespace {

// The text is not escaped, so a character reference in it reaches the cleaner as written.
std::string p(std::string_view text) {
  return fmt::format("<p>{}</p>", text);
}

// The paragraph that qualifies as lead. The output starts with it, and paragraphs before it are
// left out.
constexpr std::string_view k_lead =
    "The threat actor deployed a new loader against banks in several countries this spring.";
// Does not qualify as lead, so it is missing from the output wherever it stands before k_lead.
constexpr std::string_view k_f1 = "Engineers at the bank noticed strange logins late at night.";
// The character reference is expected back undecoded.
constexpr std::string_view k_f2 = "Its first stage copies itself into the user folder &amp; waits.";
constexpr std::string_view k_f3 = "The second stage talks to its server over HTTPS.";
constexpr std::string_view k_f4 = "A fourth paragraph that is never returned here.";

TEST(CleanThreatReportPage, LeadAndTwoFollowersOutOfTheMarkup) {
  // Dropped paragraphs do not count as followers. The sentence with 2024 and report stands between
  // k_f2 and k_f3 and goes, which makes k_f3 the second follower and k_f4 one too many. Script,
  // style, the comment and the navigation must leave no text behind.
  const std::string page =
      "<html><head><script>var x = 1;</script><style>p { color: red }</style></head><body>"
      "<div class=nav>Home | Blog | 2024</div><h1>New Loader Targets Banks</h1>" +
      p("Affected Platforms: Windows") + p("Severity: High") + p(k_f1) + p("window.NREUM||(NREUM={})") +
      p(k_lead) + "<!-- a\nmulti-line comment -->" + p(k_f2) +
      p("Our 2024 report covers more of these intrusions.") + p(k_f3) + p(k_f4) + "</body></html>";
  EXPECT_EQ(clean_threat_report_page(page), fmt::format("{}\n\n{}\n\n{}", k_lead, k_f2, k_f3));
}

TEST(CleanThreatReportPage, ParagraphFilters) {
  struct Case {
    std::string paragraph;
    // True when the paragraph, alone on its page, comes back unchanged; otherwise the result is
    // empty. It need not qualify as lead, because without a lead the first kept paragraphs are
    // returned.
    bool kept;
  };
  // Some rules need two signs together. A pipe without a year stays and so does a year by itself,
  // but the breadcrumb with both goes. A year and the word report drop a paragraph in either
  // order, while Reports is a different word and stays. Severity at the start is enough in either
  // case, with or without a colon.
  const Case cases[] = {
      {"Severity: High", false},
      {"severity level is low today and so on and on.", false},
      {"figure 3 shows the loader at work right here.", false},
      {"Download now the free whitepaper for your team.", false},
      {"It calls google analytics for its telemetry beacon.", false},
      {"Runs function (a) on load, every time it starts.", false},
      {"This Global Threat Landscape Report says much.", false},
      {"The threat landscape report says much about it.", false},
      {"A breadcrumb | Blog | 2023", false},
      {"The pipe | stands alone, without that year.", true},
      {"In 2021 the actor reappeared with a new loader.", true},
      {"The report of 2023 names the actor.", false},
      {"In 2023, said the report, the actor came back.", false},
      {"Reports from 2023 name the actor again.", true},
      {"lower-case heading of words", false},
      {"Impact:high is written without a blank.", false},
      {"Impact: a blank after the colon is a label.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paragraph);
    EXPECT_EQ(clean_threat_report_page(p(c.paragraph)), c.kept ? c.paragraph : "");
  }
}

TEST(CleanThreatReportPage, LinesAndParagraphShapes) {
  // A line holding "table." becomes empty and splits its paragraph.
  EXPECT_EQ(
      clean_threat_report_page(p("The actor used the loader shown in the table.\nIts server sits abroad, "
                                 "as seen before.")),
      "Its server sits abroad, as seen before.");
  // Case-only repeats go; a repeat with other white space stays; no lead qualifies, so the
  // first kept paragraphs are returned.
  EXPECT_EQ(clean_threat_report_page(p("The loader runs fine.") + p("THE LOADER RUNS FINE.") +
                                     p("The\u2003loader runs fine.")),
            "The loader runs fine.\n\nThe\u2003loader runs fine.");
  // A paragraph tag in capitals is no break.
  EXPECT_EQ(clean_threat_report_page("Line one here first.<P>Line two here second."),
            "Line one here first. Line two here second.");
  // The lead as the last and the second to last kept paragraph.
  EXPECT_EQ(clean_threat_report_page(p(k_f1) + p(k_lead)), std::string(k_lead));
  // One follower is enough: the paragraph before the lead is not used to make up a second.
  EXPECT_EQ(clean_threat_report_page(p(k_f1) + p(k_lead) + p(k_f2)), fmt::format("{}\n\n{}", k_lead, k_f2));
  // A lead of 1800 bytes or more stands alone.
  std::string long_lead(k_lead);
  // Grows from 86 bytes in steps of 28 and stops at 1822, just past the bound. k_f2 follows the
  // shorter lead above but is left out here.
  while (long_lead.size() < 1800) {
    long_lead += " The loader spreads further.";
  }
  EXPECT_EQ(clean_threat_report_page(p(long_lead) + p(k_f2)), long_lead);
  EXPECT_EQ(clean_threat_report_page(""), "");
  // Markup without text gives the same empty result as an empty page.
  EXPECT_EQ(clean_threat_report_page("<div><span></span></div>"), "");
}

// The line comes back trimmed with each run of white space as one blank, or as an empty string
// when it is noise. A caller therefore cannot tell a noise line from a blank one, and both can
// separate paragraphs.
TEST(KeepNonAnalyticsLine, Cases) {
  EXPECT_EQ(keep_non_analytics_line("  a \t b\r "), "a b");
  EXPECT_EQ(keep_non_analytics_line("window.x = 1"), "");
  EXPECT_EQ(keep_non_analytics_line(";NREUM.init"), "");
  // NREUM is matched in capitals, so this lower-case prose survives, whereas the table rule below
  // ignores case.
  EXPECT_EQ(keep_non_analytics_line("nreum in lower case"), "nreum in lower case");
  EXPECT_EQ(keep_non_analytics_line("See the TABLE."), "");
  EXPECT_EQ(keep_non_analytics_line("s = document.createElement(\"script\");"), "");
  EXPECT_EQ(keep_non_analytics_line("beacon at bam.nr-data.net"), "");
}

// Passes the paragraph filters and holds no technical keyword, so its position decides whether it
// is returned. The number keeps the paragraphs distinct; without it the repeat filter would merge
// them.
std::string plain(size_t i) {
  return fmt::format("Paragraph {} talks about the team and the office today.", i);
}
// Holds keywords and is long enough to be chosen, unlike the short heap overflow sentence in the
// cases further down.
std::string technical(size_t i) {
  return fmt::format("Paragraph {} explains how the heap overflow leads to code execution on the host.", i);
}

TEST(OpeningParagraphs, SinglePrecisionRounding) {
  // Entry n - 1 belongs to n paragraphs. The values fit 0.35 * n rounded to the nearest whole
  // number with halves going up: 7 gives 2.45 and so 2, 8 gives 2.8 and so 3, 10 gives 3.5 and so
  // 4.
  const size_t expected[] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
  for (size_t n = 1; n <= 12; ++n) {
    EXPECT_EQ(opening_paragraphs(n), expected[n - 1]) << n;
  }
  // 0.35 * 30 is 10.5, another half. Rounding halves to the even number would also give 4 for ten
  // paragraphs but 10 here, so this value tells the two apart.
  EXPECT_EQ(opening_paragraphs(30), 11u);
}

TEST(CleanSectionedResearchPage, TechnicalParagraphAfterTheOpening) {
  std::string page;
  // The search begins at index 4, finds the keyword paragraph at 5 and returns it with the two
  // paragraphs after it.
  for (size_t i = 0; i < 10; ++i) {
    page += p(i == 2 || i == 5 ? technical(i) : plain(i));
  }
  // Ten kept paragraphs: the first four are the opening, so the keyword paragraph at 2 is not
  // chosen.
  EXPECT_EQ(clean_sectioned_research_page(page), technical(5) + "\n\n" + plain(6) + "\n\n" + plain(7));
}

TEST(CleanSectionedResearchPage, Cases) {
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  };
  std::string seven;
  for (size_t i = 0; i < 7; ++i) {
    seven += p(plain(i));
  }
  // Without a technical paragraph the start fits half the count rounded down: seven kept
  // paragraphs start at index 3 and give three, two start at index 1, one at index 0. Words are
  // matched whole, so register drops a paragraph but Registering does not, and heaps and
  // memoryless are no keywords. In that last case the CVE entry must win, although the paragraph
  // before it already lies past the opening.
  const Case cases[] = {
      {"one paragraph without keyword", p(plain(0)), plain(0)},
      {"middle three without a technical paragraph", seven, plain(3) + "\n\n" + plain(4) + "\n\n" + plain(5)},
      {"two kept paragraphs give the second", p(plain(0)) + p(plain(1)), plain(1)},
      {"a short keyword paragraph is passed over",
       p(plain(0)) + p(plain(1)) + p("The heap overflow is bad.") + p(technical(3)), technical(3)},
      {"consent and subscription words drop a paragraph",
       p("We store cookies for the team and the office today.") +
           p("Please register for the team and office today.") +
           p("Registering for the team and the office is open today."),
       "Registering for the team and the office is open today."},
      {"heading-shaped paragraphs go", p("Technical Details") + p(plain(1)), plain(1)},
      {"case-only repeats go", p(plain(1)) + p("PARAGRAPH 1 TALKS ABOUT THE TEAM AND THE OFFICE TODAY."),
       plain(1)},
      {"keywords are whole words",
       p(plain(0)) + p("The heaps of memoryless data are large in the team today.") +
           p("Its CVE-2024-1234 entry names the team and the office today."),
       "Its CVE-2024-1234 entry names the team and the office today."},
      {"empty page", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_sectioned_research_page(c.page), c.expected);
  }
}

}  // namespace
}  // namespace vt::summarizer
