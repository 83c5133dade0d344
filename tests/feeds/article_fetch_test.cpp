/*
 * Tests how an article's text is found through the AMP variants of its page, from building the
 * variant addresses to choosing the final text. AmpSite plays the web site: it gives fixed answers
 * and logs the targets asked for, so the tests can check which requests were made, and in what
 * order, as well as the result. They build up from the pure helpers to fetch_amp_article and then
 * to fetch_research_blog_article, which chooses between the current text, the page body and the
 * AMP page. Client and site meet on loopback, even under vendor host names.
 */
#include "engine/feeds/article_fetch.hpp"

#include "engine/feeds/research_blog.hpp"
#include "engine/summarizer/article_text.hpp"
#include "shared/host_settings.hpp"
#include "tests/support/fixture_server.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vt::feeds {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AmpVariants, SuffixesInOrderAfterTrailingSlashesAreRemoved) {
  struct Case {
    std::string url;
    std::vector<std::string> variants;
  };
  // The suffix goes on the end of the text as it stands, after a query or fragment too: "?id=7"
  // becomes "?id=7/amp/". Slashes at the end are removed first, so none, one or three give the
  // same list.
  const std::vector<Case> cases = {
      {"https://blog.example.com/post",
       {"https://blog.example.com/post/amp/", "https://blog.example.com/post?amp",
        "https://blog.example.com/post?output=amp"}},
      {"https://blog.example.com/post/",
       {"https://blog.example.com/post/amp/", "https://blog.example.com/post?amp",
        "https://blog.example.com/post?output=amp"}},
      {"https://blog.example.com/post///",
       {"https://blog.example.com/post/amp/", "https://blog.example.com/post?amp",
        "https://blog.example.com/post?output=amp"}},
      {"https://blog.example.com/post?id=7",
       {"https://blog.example.com/post?id=7/amp/", "https://blog.example.com/post?id=7?amp",
        "https://blog.example.com/post?id=7?output=amp"}},
      {"https://blog.example.com/post#intro",
       {"https://blog.example.com/post#intro/amp/", "https://blog.example.com/post#intro?amp",
        "https://blog.example.com/post#intro?output=amp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(amp_variant_urls(c.url), c.variants);
  }
}

TEST(AmpVariants, AcceptanceByCaseSensitiveMarkerOrSize) {
  struct Case {
    std::string name;
    std::string body;
    bool accepted;
  };
  // Either rule is enough: a lower-case marker, even on a tiny page, or more than 5000 bytes. The
  // limit is strict, and capitals do not count as a marker, so the short "<HTML AMP>" body fails
  // both.
  const std::vector<Case> cases = {
      {"html amp marker", "<!doctype html><html amp lang=en><body>x</body></html>", true},
      {"amp element marker", "<body><amp-img src=a.png></amp-img></body>", true},
      {"capital marker only", "<HTML AMP><AMP-IMG>", false},
      {"short page without marker", "<html><body>Not found</body></html>", false},
      {"empty", "", false},
      {"5000 bytes without marker", std::string(5000, 'x'), false},
      {"5001 bytes without marker", std::string(5001, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_accepted_amp_body(c.body), c.accepted);
  }
}

// A loopback site that answers fixed targets (path and query as sent) and logs every request.
class AmpSite {
 public:
  struct Answer {
    int status;
    std::string body;
  };

  // The handler is registered before the server starts, so no request can find the site without
  // it. It keeps a pointer to this object, which therefore has to stay where it is.
  explicit AmpSite(std::map<std::string, Answer> answers) : m_answers(std::move(answers)) {
    m_server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // Requests are handled on a server thread while the test may be reading the log, so both
      // sides take this lock.
      std::lock_guard lock(m_mutex);
      // Logged before the lookup, so that targets answered with 404 are counted too.
      m_log.push_back(req.target);
      auto it = m_answers.find(req.target);
      if (it == m_answers.end()) {
        res.status = 404;
        res.set_content("missing", "text/plain");
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "text/html; charset=utf-8");
    });
    m_server.start();
  }

  std::vector<std::string> log() {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  int port() const { return m_server.port(); }

 private:
  std::map<std::string, Answer> m_answers;
  std::mutex m_mutex;
  std::vector<std::string> m_log;
  // Declared last and so destroyed first, while the answers, lock and log that its handler uses
  // still exist.
  test::FixtureServer m_server;
};

// The client leads the names in hosts to loopback, so a test can put a vendor's host name in a URL
// and still reach its own AmpSite.
std::shared_ptr<net::HttpClient> loopback_client(std::vector<std::string> hosts = {}) {
  net::HttpClientConfig config;
  config.user_agent = "vorne-ti-test";
  config.timeout = std::chrono::milliseconds(5000);
  config.loopback_hosts = std::move(hosts);
  auto client = net::HttpClient::create(std::move(config));
  EXPECT_TRUE(client);
  return *client;
}

net::Url url_of(const std::string& text) {
  auto url = net::Url::parse(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

TEST(FetchAmpArticle, TriesVariantsInOrderAndStopsAtTheFirstAccepted) {
  const std::string amp_page = "<html amp><body><p>The real article.</p></body></html>";
  // The first answer has the AMP marker but status 404, so a good body is not enough without a
  // good status. The third would be accepted as well, and its absence from the log shows that the
  // search ends at the first match.
  AmpSite site({{"/blog/post/amp/", {404, "<html amp>not this one</html>"}},
                {"/blog/post?amp", {200, amp_page}},
                {"/blog/post?output=amp", {200, "<html amp>too late</html>"}}});
  auto client = loopback_client();

  auto body = fetch_amp_article(*client, url_of(fmt::format("http://127.0.0.1:{}/blog/post/", site.port())));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, amp_page);
  EXPECT_THAT(site.log(), ElementsAre("/blog/post/amp/", "/blog/post?amp"));
}

TEST(FetchAmpArticle, SizeRuleRejectsUnmarkedPagesUpTo5000Bytes) {
  const std::string big = std::string(5001, 'y');
  // 5000 bytes is one short of the size rule and the capital markers do not count, so both pages
  // are passed over although their status is 200; the last is taken for its 5001 bytes alone.
  AmpSite site({{"/p/amp/", {200, std::string(5000, 'x')}},
                {"/p?amp", {200, "<HTML AMP><AMP-IMG>"}},
                {"/p?output=amp", {200, big}}});
  auto client = loopback_client();

  auto body = fetch_amp_article(*client, url_of(fmt::format("http://127.0.0.1:{}/p", site.port())));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, big);
  EXPECT_THAT(site.log(), ElementsAre("/p/amp/", "/p?amp", "/p?output=amp"));
}

TEST(FetchAmpArticle, NothingWhenNoVariantIsAccepted) {
  // Three ways to be turned down: a 500 with a marker, a short 200 without one, and a target with
  // no entry, which AmpSite answers with 404.
  AmpSite site({{"/p/amp/", {500, "<html amp>error page</html>"}}, {"/p?amp", {200, "short"}}});
  auto client = loopback_client();

  EXPECT_FALSE(fetch_amp_article(*client, url_of(fmt::format("http://127.0.0.1:{}/p", site.port()))));
  EXPECT_THAT(site.log(), ElementsAre("/p/amp/", "/p?amp", "/p?output=amp"));

  // Nobody listening: every variant fails at the transport level.
  int port = 0;
  {
    // Started only to get a port number, which nobody serves once the block ends.
    AmpSite gone({});
    port = gone.port();
  }
  EXPECT_FALSE(fetch_amp_article(*client, url_of(fmt::format("http://127.0.0.1:{}/p", port))));
}

std::string fixture(const std::string& name) {
  return test::read_text(std::string(VT_SOURCE_DIR) + "/tests/feeds/fixtures/" + name);
}

// Where the expected text of a research-blog case comes from.
enum class Expect { current_text, page_blocks, amp_blocks, amp_cleaned, page_cleaned };

struct BlogCase {
  std::string name;
  std::string current_text;
  std::string page_body;
  std::map<std::string, AmpSite::Answer> answers;  // by target below the article path
  Expect expect;
  // The exact targets in order; an empty list means that no request may be made.
  std::vector<std::string> requested;
};

TEST(FetchResearchBlogArticle, ChoosesTheTextByTheRoadOfTheCurrentText) {
  const std::string script_page = fixture("amp_blog_script_page.html");
  const std::string amp_page = fixture("amp_blog_amp_variant.html");
  const std::string summary_page =
      "<html><body><h2>Executive Summary</h2><p>The operators reused a known exploit chain against exposed "
      "VPN appliances and then deployed a web shell for persistence on the internal "
      "network.</p></body></html>";
  const std::string prose_paragraphs =
      "<p>The campaign started with spear-phishing messages that carried a password-protected archive. "
      "Inside the archive a shortcut file launched a hidden PowerShell command that fetched the next "
      "stage.</p>"
      "<p>The next stage installed a scheduled task and reported the host name, user name and domain to the "
      "operators before waiting for further commands over an encrypted channel.</p>";
  // Only the marker gets this page accepted, since it is far below 5000 bytes. It has paragraphs
  // but no summary heading, which separates the clean-up road from the summary road.
  const std::string amp_without_summary =
      "<html amp><body><h1>Loader notes</h1>" + prose_paragraphs + "</body></html>";
  const std::string script_text =
      "var cfg = {\"v\": [1, 2, 3], \"ajax_url\": \"/wp/1.0/\", \"t\": 1700000000};";
  const std::string prose_text =
      "Researchers found a new loader in poisoned installers and traced its servers.";
  // The cases depend on these two readings; if the check for script text changed, they would take
  // another road than their names say.
  ASSERT_TRUE(looks_like_script_config(script_text));
  ASSERT_FALSE(looks_like_script_config(prose_text));

  // Blank or script-like text sends the function to the AMP variants first, even when the page has
  // its own summary, as the three requests of the third case show. Prose turns this round: the
  // page's summary is tried first and saves the request, and the AMP page is used only for its
  // summary. A cleaned whole page can stand in for missing text, but prose is kept in preference
  // to it.
  const std::vector<BlogCase> cases = {
      {"script text: the AMP variant's summary",
       script_text,
       script_page,
       {{"/research/loader/amp/", {200, amp_page}}},
       Expect::amp_blocks,
       {"/research/loader/amp/"}},
      {"blank text: the cleaned AMP page when it has no summary",
       " \n  \n",
       script_page,
       {{"/research/loader?amp", {200, amp_without_summary}}},
       Expect::amp_cleaned,
       {"/research/loader/amp/", "/research/loader?amp"}},
      {"blank text, no AMP page: the page's own summary",
       "",
       summary_page,
       {},
       Expect::page_blocks,
       {"/research/loader/amp/", "/research/loader?amp", "/research/loader?output=amp"}},
      {"blank text, no AMP page, no summary: the cleaned page",
       "",
       "<html><body>" + prose_paragraphs + "</body></html>",
       {},
       Expect::page_cleaned,
       {"/research/loader/amp/", "/research/loader?amp", "/research/loader?output=amp"}},
      {"blank text and nothing works: the blank text back",
       " \n ",
       script_page,
       {},
       Expect::current_text,
       {"/research/loader/amp/", "/research/loader?amp", "/research/loader?output=amp"}},
      {"prose with a page summary: the summary, no request",
       prose_text,
       summary_page,
       {{"/research/loader/amp/", {200, amp_page}}},
       Expect::page_blocks,
       {}},
      {"prose without page summary: the AMP summary",
       prose_text,
       script_page,
       {{"/research/loader/amp/", {200, amp_page}}},
       Expect::amp_blocks,
       {"/research/loader/amp/"}},
      {"prose, AMP page without summary: prose kept, no clean-up",
       prose_text,
       "<html><body>" + prose_paragraphs + "</body></html>",
       {{"/research/loader/amp/", {200, amp_without_summary}}},
       Expect::current_text,
       {"/research/loader/amp/"}},
  };

  const std::string host(settings::k_vendor_research_blog_host);
  auto client = loopback_client({host});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new site for each case keeps the log to that case's requests. The URL needs the site's
    // port, so it is built inside the loop as well.
    AmpSite site(c.answers);
    const net::Url url = url_of(fmt::format("http://{}:{}/research/loader/", host, site.port()));

    std::string got = fetch_research_blog_article(c.current_text, *client, url, c.page_body);

    std::string amp_body;
    for (const auto& [target, answer] : c.answers) {
      amp_body = answer.body;  // each case serves at most one AMP page
    }
    std::string expected;
    // The expected text comes from the extraction helpers themselves, so this loop checks which
    // source was chosen, not how well its text was extracted.
    switch (c.expect) {
      case Expect::current_text:
        expected = c.current_text;
        break;
      case Expect::page_blocks:
        expected = summarizer::html_blocks_to_text(c.page_body).value_or("<none>");
        break;
      case Expect::amp_blocks:
        expected = summarizer::html_blocks_to_text(amp_body).value_or("<none>");
        break;
      case Expect::amp_cleaned:
        expected = clean_research_blog_html(amp_body);
        break;
      case Expect::page_cleaned:
        expected = clean_research_blog_html(c.page_body);
        break;
    }
    // An empty expected text could match an empty result by accident, so only a case that hands
    // back its current text may expect one.
    EXPECT_FALSE(expected.empty() && c.expect != Expect::current_text)
        << "the case does not exercise its road";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(site.log(), c.requested);
  }
}

TEST(FetchResearchBlogArticle, ScriptOnlyPageTakesTheTextOfItsAmpVariantGolden) {
  const std::string script_page = fixture("amp_blog_script_page.html");
  const std::string host(settings::k_vendor_research_blog_host);
  // The first variant fails on its status in spite of its marker, the second carries the article,
  // and the third must stay unasked.
  AmpSite site({{"/research/loader/amp/", {404, "<html amp>gone</html>"}},
                {"/research/loader?amp", {200, fixture("amp_blog_amp_variant.html")}},
                {"/research/loader?output=amp", {200, "<html amp>never asked for</html>"}}});
  auto client = loopback_client({host});
  const net::Url url = url_of(fmt::format("http://{}:{}/research/loader", host, site.port()));

  // The page itself yields no article text: only script and an empty application root.
  const std::string current = summarizer::html_to_article_text(script_page);
  // The empty text is what puts the call below on the road that asks for AMP variants first.
  ASSERT_EQ(current, "");
  // Compared with a stored file, so a change in the extraction shows up here, where the loop in
  // the test above would simply follow it.
  EXPECT_EQ(fetch_research_blog_article(current, *client, url, script_page),
            fixture("amp_blog_script_page.expected.txt"));
  EXPECT_THAT(site.log(), ElementsAre("/research/loader/amp/", "/research/loader?amp"));
}

TEST(FetchResearchBlogArticle, OtherVendorHostsKeepTheirTextWithoutARequest) {
  const std::string other_host = "www." + std::string(settings::k_vendor_domain);
  // A usable AMP page waits at the first variant address, so a stray request would be able to
  // change the result.
  AmpSite site({{"/blog/post/amp/", {200, fixture("amp_blog_amp_variant.html")}}});
  // This host is led to loopback as well, so an unwanted request would land in the site's log and
  // not on the real network.
  auto client = loopback_client({other_host});
  const net::Url url = url_of(fmt::format("http://{}:{}/blog/post", other_host, site.port()));

  // The page passed in has a summary that could be extracted, yet the empty current text comes
  // back: on this host neither the page nor its variants are used.
  EXPECT_EQ(fetch_research_blog_article("", *client, url, fixture("amp_blog_amp_variant.html")), "");
  EXPECT_THAT(site.log(), IsEmpty());
}

}  // namespace
}  // namespace vt::feeds
