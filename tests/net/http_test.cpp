#include "engine/net/http.hpp"
#include "tests/support/fixture_server.hpp"

#include <gtest/gtest.h>

namespace vt::net {
namespace {

TEST(Http, Smoke) {
  test::FixtureServer fx;
  fx.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  fx.start();
  HttpClientConfig cfg;
  cfg.user_agent = "t";
  auto client = HttpClient::create(cfg);
  ASSERT_TRUE(client);
  auto r = (*client)->get(fx.url("/x"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->text(), "hi");
}

}  // namespace
}  // namespace vt::net
