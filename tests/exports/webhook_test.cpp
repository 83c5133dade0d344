/*
 * Sends a small indicator document to loopback servers through push_webhook_iocs and looks at both
 * ends: the request that arrived, and the result and console text that came back. Header entries
 * are tested on their own first, then as part of a real request. Failures are forced by status
 * codes, by a server that stays silent and by addresses or headers the client refuses, and those
 * last error texts are searched for pieces of the address and headers.
 */
#include "engine/exports/webhook.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/webhook_collector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vt::exports {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<net::HttpClient> client(std::chrono::milliseconds timeout = 5000ms) {
  net::HttpClientConfig config;
  config.user_agent = "vorne-test";
  config.timeout = timeout;
  return std::move(net::HttpClient::create(config)).value();
}

// In the raw string the backslashes belong to the JSON, so the title holds real quotes and a line
// break. The keys are already in name order, the order the library writes them in, so the sent
// body can be compared with this same text.
const nlohmann::json k_document = nlohmann::json::parse(
    R"({"iocs":[{"published_at":"","source":"S","title":"a \"t\"\n","type":"ip","value":"198.51.100.1"}]})");

TEST(Webhook, HeaderEntries) {
  // Each entry is split at its first colon and both halves are trimmed, so "a:b" keeps its own
  // colon. "NoColon" is dropped, while ":" stays with an empty name and value: five entries give
  // four headers.
  const auto headers = webhook_headers({"  X-T :  a:b  ", "NoColon", "Authorization: Splunk tok", ":", "E:"});
  ASSERT_EQ(headers.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"X-T", "a:b"}, {"Authorization", "Splunk tok"}, {"", ""}, {"E", ""}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(headers[i].name, want[i].first);
    EXPECT_EQ(headers[i].value, want[i].second);
  }
}

TEST(Webhook, PostsTheDocumentWithItsHeaders) {
  // A 202 with an empty body must count as success, not only a 200.
  test::WebhookCollector collector(202, "");
  testing::internal::CaptureStdout();
  auto r = push_webhook_iocs(*client(), collector.url("/hec/secret-path"),
                             {" X-T : a:b ", "skipped", "Authorization: Splunk s3cret"}, k_document);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[+] Webhook push ok\n");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(collector.requests().size(), 1u);
  const httplib::Request req = collector.requests().at(0);
  EXPECT_EQ(req.path, "/hec/secret-path");
  EXPECT_EQ(
      req.body,
      R"({"iocs":[{"published_at":"","source":"S","title":"a \"t\"\n","type":"ip","value":"198.51.100.1"}]})");
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("X-T"), "a:b");
  EXPECT_EQ(req.get_header_value("Authorization"), "Splunk s3cret");
  EXPECT_FALSE(req.has_header("skipped"));
}

TEST(Webhook, RefusedAnswersNameNoSecret) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The message joins code, reason and body with spaces, so an empty body leaves one space at the
  // end.
  const std::vector<Case> cases = {
      {404, "no such hook", "webhook POST failed: 404 Not Found no such hook"},
      {500, "", "webhook POST failed: 500 Internal Server Error "},
      // A redirect is not followed: the headers would go where it points.
      {302, "moved", "webhook POST failed: 302 Found moved"},
      // An answer that echoes the address or a header value shows neither.
      {401, "bad token s3cret for /hec/t0ken",
       "webhook POST failed: 401 Unauthorized bad token [hidden] for /hec/t0ken"},
  };
  for (const Case& c : cases) {
    test::WebhookCollector collector(c.status, c.body);
    testing::internal::CaptureStdout();
    auto r = push_webhook_iocs(*client(), collector.url("/hec/t0ken"), {"Authorization: s3cret"}, k_document);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().message(), c.message);
    // A single request also shows that a failed push is not tried again.
    EXPECT_EQ(collector.requests().size(), 1u);
  }
}

// Joins every message in the error chain, so that a piece of the address in a deeper cause is
// found even when the outer message leaves it out.
std::string chain_text(const Error& e) {
  std::string text;
  for (const std::string& m : e.chain()) {
    text += m + "\n";
  }
  return text;
}

TEST(Webhook, NoAnswerEndsWithinTheLimitAndHidesTheAddress) {
  test::SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const auto started = std::chrono::steady_clock::now();
  auto hung = push_webhook_iocs(*client(300ms), silent.url("/tok/abc?key=zz"), {"X-Key: k3y"}, k_document);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(hung);
  // Three seconds allows for a slow machine but is below the client's default of five, so a 300 ms
  // limit that had no effect would show.
  EXPECT_LT(took, 3s);
  const std::string hung_text = chain_text(hung.error());
  EXPECT_NE(hung_text.find("timed out"), std::string::npos) << hung_text;

  // A closed port, a refused scheme, a malformed address and a bad header: the client's errors.
  int closed_port = 0;
  {
    // The listener is destroyed at the end of this block, which leaves a port number with nobody
    // behind it.
    test::SilentListener gone;
    closed_port = gone.port();
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/tok/abc", {"X-Key: k3y"}},
      {"ftp://files.example/tok/abc", {}},
      {"http://[::1/tok/abc", {}},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", {"Bad Name k3y: v"}},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", {"X-Key: k3y\r\nInjected: 1"}},
  };
  std::vector<std::string> errors{hung_text};
  for (const auto& [url, headers] : cases) {
    auto r = push_webhook_iocs(*client(), url, headers, k_document);
    ASSERT_FALSE(r) << url;
    errors.push_back(chain_text(r.error()));
  }
  for (const std::string& text : errors) {
    for (const char* secret : {"tok/abc", "127.0.0.1", "files.example", "k3y", "key=zz", "Injected"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }
    // Without this, an error text that never touched the address or the headers would pass the
    // search above.
    EXPECT_NE(text.find("[hidden]"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vt::exports
