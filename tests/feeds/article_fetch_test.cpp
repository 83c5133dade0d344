#include "engine/feeds/article_fetch.hpp"

#include "shared/host_settings.hpp"
#include "tests/support/fixture_server.hpp"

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

  explicit AmpSite(std::map<std::string, Answer> answers) : m_answers(std::move(answers)) {
    m_server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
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
  test::FixtureServer m_server;
};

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
  AmpSite site({{"/p/amp/", {500, "<html amp>error page</html>"}}, {"/p?amp", {200, "short"}}});
  auto client = loopback_client();

  EXPECT_FALSE(fetch_amp_article(*client, url_of(fmt::format("http://127.0.0.1:{}/p", site.port()))));
  EXPECT_THAT(site.log(), ElementsAre("/p/amp/", "/p?amp", "/p?output=amp"));

  // Nobody listening: every variant fails at the transport level.
  int port = 0;
  {
    AmpSite gone({});
    port = gone.port();
  }
  EXPECT_FALSE(fetch_amp_article(*client, url_of(fmt::format("http://127.0.0.1:{}/p", port))));
}

}  // namespace
}  // namespace vt::feeds
