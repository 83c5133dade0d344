/*
 * Checks how the host of an item's URL decides the way its page is summarized. The matchers sort
 * hosts into roles, and summarize_item_by_site runs the cleaner for the role before the generic
 * summarize_article, which is also the fallback for URLs of no known role. Several tests work out
 * the expected value by calling the cleaner and summarize_article themselves, so they check the
 * routing and not the wording. Research blogs and advisories depart from that path and have tests
 * of their own.
 */
#include "engine/summarizer/site_summary.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "tests/summarizer/prose.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vt::summarizer {
namespace {

using test::prose;

TEST(HostMatchers, Cases) {
  using Matcher = bool (*)(std::optional<std::string_view>);
  struct Case {
    const char* name;
    Matcher matcher;
    std::optional<std::string_view> host;
    bool expected;
  };
  const Case cases[] = {
      {"news exact", is_news_site_host, "therecord.media", true},
      {"news in capitals", is_news_site_host, "TheRecord.Media", true},
      {"news www. form", is_news_site_host, "www.therecord.media", false},
      {"no host", is_news_site_host, std::nullopt, false},
      {"av research exact", is_av_research_host, "decoded.avast.io", true},
      {"av research sub-domain", is_av_research_host, "x.decoded.avast.io", false},
      {"research blog exact", is_research_blog_host, "unit42.paloaltonetworks.com", true},
      {"research blog parent", is_research_blog_host, "paloaltonetworks.com", false},
      {"threat report domain", is_threat_report_host, "fortinet.com", true},
      {"threat report domain in capitals", is_threat_report_host, "FORTINET.COM", true},
      {"threat report sub-domain", is_threat_report_host, "www.fortinet.com", true},
      {"threat report deeper sub-domain", is_threat_report_host, "a.blog.fortinet.com", true},
      {"threat report suffix compared as written", is_threat_report_host, "BLOG.FORTINET.COM", false},
      {"threat report lookalike", is_threat_report_host, "notfortinet.com", false},
      {"threat report as a prefix", is_threat_report_host, "fortinet.com.example", false},
      {"sectioned exact", is_sectioned_research_host, "research.checkpoint.com", true},
      {"sectioned parent", is_sectioned_research_host, "checkpoint.com", false},
      {"detection exact", is_detection_content_host, "socprime.com", true},
      {"detection www.", is_detection_content_host, "www.socprime.com", false},
      {"advisory domain", is_advisory_agency_host, "cisa.gov", true},
      {"advisory www.", is_advisory_agency_host, "WWW.CISA.GOV", true},
      {"advisory other sub-domain", is_advisory_agency_host, "us-cert.cisa.gov", false},
      {"cdn blog exact", is_cdn_blog_host, "blog.cloudflare.com", true},
      {"cdn blog www.", is_cdn_blog_host, "www.blog.cloudflare.com", false},
      {"cjk portal www.", is_cjk_portal_host, "www.freebuf.com", true},
      {"cjk portal other sub-domain", is_cjk_portal_host, "m.freebuf.com", false},
      {"av blog domain", is_av_blog_host, "welivesecurity.com", true},
      {"av blog www.", is_av_blog_host, "www.welivesecurity.com", true},
      {"www. alone", is_av_blog_host, "www.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.matcher(c.host), c.expected);
  }
}

TEST(SummarizeItemBySite, UrlsWithoutASiteGetTheGenericSummary) {
  const std::string content = "Alpha one. Alpha two.\n\nBeta one. Beta two.";
  // Worked out by the generic function itself, so a change in its wording does not break this
  // routing test.
  const std::string generic = summarize_article("T", content, k_summary_limits);
  // In turn: no URL, text that is no URL, a bare IP address, an address without a web host
  // although it names a known domain, and a host with no role.
  for (const char* url :
       {"", "plain words", "http://203.0.113.5/x", "mailto:a@therecord.media", "https://example.com/post"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(summarize_item_by_site("T", url, content, k_summary_limits), generic);
  }
}

TEST(SummarizeItemBySite, NewsPagesAreCleanedOnTheExactHostOnly) {
  // The byline and the repeated author name are there for the news cleaner to act on.
  const std::string content = "by\nJane O'Neil\n" + prose(14, "alpha") + "\n\n" + prose(14, "beta") +
                              "\n\nJane O'Neil Jane O'Neil wrote this today.";
  const std::string cleaned =
      summarize_item_by_site("T", "https://therecord.media/a", content, k_summary_limits);
  const std::string raw =
      summarize_item_by_site("T", "https://www.therecord.media/a", content, k_summary_limits);
  EXPECT_EQ(cleaned, summarize_article("T", clean_news_page(content), k_summary_limits));
  EXPECT_EQ(raw, summarize_article("T", content, k_summary_limits));
  // Shows that cleaning makes a difference for this content. Were both summaries equal, the two
  // checks above would pass whichever path was taken.
  EXPECT_NE(cleaned, raw);
}

TEST(SummarizeItemBySite, ResearchBlogScriptTextGivesAnEmptySummary) {
  const std::string url = "https://unit42.paloaltonetworks.com/post/";
  // Four blank-line parts, so the page is not cut into lines. The sentence under the heading has
  // 14 words and is accepted as a piece, but it names two script markers, and the outcome is an
  // empty summary with no fallback to the generic one.
  const std::string noise =
      "Executive Summary\n\nThe page loads jquery and then calls document.ready for all of its widgets "
      "here.\n\n"
      "Tags: x\n\nMenu";
  EXPECT_EQ(summarize_item_by_site("T", url, noise, k_summary_limits), "");
  EXPECT_EQ(summarize_item_by_site("T", url, "  \n ", k_summary_limits), "");
  // No accepted piece: the generic summary of the same content.
  EXPECT_EQ(summarize_item_by_site("T", url, "Short one. Short two.", k_summary_limits), "Short two.");
}

TEST(SummarizeItemBySite, ThreatReportPagesStartAtTheTitleOrFirstHeading) {
  const std::string lead_a = "The threat actor sent phishing mail to staff of several banks in the region.";
  const std::string lead_b =
      "The malware campaign then spread to hospitals in three other countries this year.";
  const std::string lead_c =
      "Its operators were observed selling access to other criminal groups afterwards.";
  // The two leads that follow the start point in the rows below. The generic summary drops the
  // first sentence it picks, so the result reveals where the text began: lead_c alone means that
  // lead_a was cut away, while lead_b with lead_c means that the whole page was used.
  const std::string tail = "<p>" + lead_b + "</p><p>" + lead_c + "</p>";
  const std::string url = "https://www.fortinet.com/blog/threat-research/x";
  struct Case {
    const char* name;
    std::string title;
    std::string page;
    std::string expected;
  };
  // A title found in the page wins; the heading, the page-title class and the main element serve
  // when it is missing. Tags and class names match in any case. An empty title matches at offset
  // 0, so the page is kept whole and its H1 is not looked for.
  const Case cases[] = {
      // The whole page: three paragraphs, of which the summary drops the first.
      {"empty title is found at the start", "", "<p>" + lead_a + "</p><H1>Loader News</H1>" + tail,
       lead_b + " " + lead_c},
      {"title found", "Loader News", "<p>" + lead_a + "</p><H1>Loader News</H1>" + tail, lead_c},
      {"heading tag in capitals", "Not In Page", "<p>" + lead_a + "</p><H1>Loader News</H1>" + tail, lead_c},
      {"page-title class", "Not In Page", "<p>" + lead_a + "</p><div class=\"PAGE-TITLE\">x</div>" + tail,
       lead_c},
      {"main element", "Not In Page", "<p>" + lead_a + "</p><Main>" + tail + "</Main>", lead_c},
      {"nothing to start at", "Not In Page", "<p>" + lead_a + "</p>" + tail, lead_b + " " + lead_c},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summarize_item_by_site(c.title, url, c.page, k_summary_limits), c.expected);
  }
}

TEST(SummarizeItemBySite, ThreatReportTextIsCappedAtNineThousandBytes) {
  std::string lead = "The threat actor";
  // Starts at 16 bytes and grows by 6, which ends at 9004. With " on." the sentence is 9008 bytes
  // long, so its full stop and all that follows lie beyond the cap.
  while (lead.size() <= 9000) {
    lead += " moved";
  }
  lead += " on.";
  const std::string page = "<p>" + lead + " Later part follows.</p>";
  // Past byte 9000 the text is gone, the second sentence with it: the summary is the long
  // first sentence, cut.
  EXPECT_EQ(summarize_item_by_site("", "https://fortinet.com/x", page, k_summary_limits),
            lead.substr(0, 1800));
  // The control: without the cap the second sentence survives, the first is dropped, and the
  // summary is a different one.
  EXPECT_EQ(summarize_article("", lead + " Later part follows.", k_summary_limits), "Later part follows.");
}

TEST(SummarizeItemBySite, AdvisorySummaryHasNoLengthLimit) {
  std::string body;
  for (int i = 0; i < 3; ++i) {
    // Each paragraph has 959 bytes, so the three exceed the usual limit of 1800 by far.
    body += prose(120, "advisory") + "\n\n";
  }
  const std::string s = summarize_item_by_site("T", "https://www.cisa.gov/news/x",
                                               "Release Date: today\n" + body, k_summary_limits);
  EXPECT_GT(s.size(), 1800u);
  // The cleaned text is the summary as it stands: no sentences are picked and the first is not
  // dropped.
  EXPECT_EQ(s, clean_advisory_page("Release Date: today\n" + body));
}

}  // namespace
}  // namespace vt::summarizer
