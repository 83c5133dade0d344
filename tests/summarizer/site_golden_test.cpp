// One hand-made page per host role: the text its cleaner makes of it and the summary that
// `summarize-one` stores. VT_WRITE_GOLDEN=1 rewrites the expected files (review the diff).
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/site_summary.hpp"
#include "tests/summarizer/golden.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vt::summarizer {
namespace {

// Holds the input pages as well as both sets of expected files, so each name used below is
// relative to this folder.
const test::GoldenFiles k_fixtures("tests/summarizer/fixtures/sites");

// One row ties a host role to a page. The role doubles as the stem of three files: "advisory" uses
// advisory.page.txt, advisory.text.expected.txt and advisory.summary.expected.txt. A new row needs
// a page file under that stem before it can run.
struct Site {
  const char* role;
  const char* url;
  const char* title;
  // The text the role's cleaner (or page summarizer) makes of the page.
  std::function<std::string(const std::string& page, const std::string& title)> clean;
};

// The cleaner named in a row and the host in its URL have to belong together. The first is called
// directly, while the second makes summarize_item_by_site choose for itself; a mismatched pair
// would compare two unrelated paths.
TEST(SiteGolden, EveryHostRole) {
  const Site sites[] = {
      {"news_site", "https://therecord.media/water-utility-ransomware",
       "Ransomware Gang Hits Regional Water Utility",
       [](const std::string& p, const std::string&) { return clean_news_page(p); }},
      {"av_research", "https://decoded.avast.io/research/guloader-png/", "GuLoader Hides in Pictures",
       [](const std::string& p, const std::string&) { return filter_research_site_lines(p); }},
      {"research_blog", "https://unit42.paloaltonetworks.com/go-backdoor-vpn/",
       "From Loaders to Go Backdoors",
       [](const std::string& p, const std::string&) {
         // Writes a visible word for "no summary", so that the expected file can tell it from an
         // empty one.
         return summarize_research_blog_page(p).value_or("<none>");
       }},
      {"threat_report", "https://www.fortinet.com/blog/threat-research/router-botnet",
       "New Botnet Spreads Through Router Flaws",
       [](const std::string& p, const std::string&) { return clean_threat_report_page(p); }},
      {"sectioned_research", "https://research.checkpoint.com/2024/font-parser-heap-overflow/",
       "Breaking the Font Parser",
       [](const std::string& p, const std::string&) { return clean_sectioned_research_page(p); }},
      {"detection_content", "https://socprime.com/blog/detecting-loader-activity/",
       "Detecting Loader Activity",
       [](const std::string& p, const std::string&) { return clean_detection_content_page(p); }},
      {"advisory", "https://www.cisa.gov/news-events/news/edge-devices", "CISA and Partners Release Guidance",
       [](const std::string& p, const std::string&) { return clean_advisory_page(p); }},
      {"cdn_blog", "https://blog.cloudflare.com/record-dns-flood/", "How We Stopped a Record DNS Flood",
       [](const std::string& p, const std::string& t) { return skip_blog_header_lines(p, t); }},
      {"cjk_portal", "https://www.freebuf.com/news/123456.html", "某黑客组织利用新型木马攻击能源企业",
       [](const std::string& p, const std::string& t) { return clean_cjk_portal_page(p, t); }},
      {"av_blog", "https://www.welivesecurity.com/en/eset-research/update-server-backdoor/",
       "Update Server Delivers Backdoor",
       [](const std::string& p, const std::string&) { return clean_analytics_noise(p); }},
  };
  for (const Site& s : sites) {
    SCOPED_TRACE(s.role);
    // Both checks start from this same raw page.
    const std::string page = k_fixtures.read(std::string(s.role) + ".page.txt");
    // Checking the cleaned text by itself shows whether a changed summary comes from the cleaner
    // or from a later step. The title matters to skip_blog_header_lines and clean_cjk_portal_page;
    // the other rows ignore it.
    k_fixtures.expect(s.clean(page, s.title), std::string(s.role) + ".text.expected.txt");
    // Passes the raw page, not the cleaned text, because the call does its own cleaning by host.
    // Cleaning twice could hide a host that is no longer recognised.
    k_fixtures.expect(summarize_item_by_site(s.title, s.url, page, k_summary_limits),
                      std::string(s.role) + ".summary.expected.txt");
  }
}

}  // namespace
}  // namespace vt::summarizer
