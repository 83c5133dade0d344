/*
 * Checks the update check from version comparison up to the windows it opens. run_update_check
 * fetches the release document from a base address and returns a variant: the parsed UpdateInfo,
 * or a string with the failure text. In the app, CheckForUpdates starts that work in the
 * background, and poll_workers later takes the message and sets the matching window flag, so the
 * flow tests must poll until the check is over. A loopback server stands in for the update host
 * and lets a test choose the status and body before it asks.
 */
#include "viewer/core/update_check.hpp"

#include "tests/support/fixture_server.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/intents.hpp"
#include "viewer/core/workers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

namespace vt::viewer {
namespace {

using namespace std::chrono_literals;

TEST(UpdateCheck, CompareVersions) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1.4.3", false},     {"1.4.4", true},           {"1.5", true},
      {"2", true},          {"1.4.3.1", true},         {"1.4", false},
      {"1.4.10", true},     {"1.4.3-beta", false},     {"1.5.0-beta", true},
      {"r2.0", false},      {" 2.0", false},           {"", false},
      {"1.04.3", false},    {"1.4.4294967296", false}, {"1.4.4294967295", true},
      {"+2", true},         {"1..4", false},           {"1.4.+4", true},
      {"1.4.-4", false},    {"1.3.99", false},         {"0.9", false},
      {"1.4.3.0.0", false},
  };
  for (const auto& [remote, newer] : cases) {
    EXPECT_EQ(compare_versions(k_viewer_version, remote), newer) << remote;
  }
  EXPECT_FALSE(compare_versions("1.4.3", "1.4.3"));
  // An empty current version ranks below 0.0.1, so nearly any release would be newer.
  EXPECT_TRUE(compare_versions("", "0.0.1"));
}

TEST(UpdateCheck, ReadingTheReleaseDocument) {
  const UpdateInfo full{"1.5.0", "https://vorne.example/dl", "https://vorne.example/log", "notes"};
  // An optional field that is absent and one that is null must both come out as nullopt.
  const UpdateInfo bare{"1.5.0", "https://vorne.example/dl", std::nullopt, std::nullopt};
  struct Case {
    std::string body;
    // nullopt here means that parsing must fail.
    std::optional<UpdateInfo> info;
  };
  // An array is accepted in place of an object if it holds exactly four elements, in the order of
  // UpdateInfo's fields; three or five are refused, even when the extra one is null. In an object,
  // version and download_url are required and must be strings. A key repeated at the top level
  // fails, even an unknown one such as "x". Whitespace around the document is fine, but further
  // text after it or a byte order mark before it is not.
  const std::vector<Case> cases = {
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl","changelog_url":"https://vorne.example/log","notes":"notes"})",
       full},
      {R"({"download_url":"https://vorne.example/dl","version":"1.5.0"})", bare},
      {" \t\r\n{\"version\":\"1.5.0\",\"download_url\":\"https://vorne.example/dl\",\"notes\":null}\n ",
       bare},
      // Other keys are skipped, with whatever they hold (a repeated key inside them too).
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl","extra":{"a":1,"a":[true,null]}})",
       bare},
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl","x":{"a":1,"a":1,"a":1}})", bare},
      {R"(["1.5.0","https://vorne.example/dl","https://vorne.example/log","notes"])", full},
      {R"(["1.5.0","https://vorne.example/dl",null,null])", bare},
      {R"({"extra":{"version":5,"notes":[1]},"version":"1.5.0","download_url":"https://vorne.example/dl"})",
       bare},
      {R"(["1.5.0","https://vorne.example/dl",null])", std::nullopt},
      {R"(["1.5.0","https://vorne.example/dl",null,null,{"x":1}])", std::nullopt},
      {R"([{"version":"1.5.0"},"https://vorne.example/dl",null,null])", std::nullopt},
      {R"({"version":["1.5.0"],"download_url":"https://vorne.example/dl"})", std::nullopt},
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl","notes":{"a":1}})", std::nullopt},
      {R"({"x":1,"version":"1.5.0","x":2,"download_url":"https://vorne.example/dl"})", std::nullopt},
      {"null", std::nullopt},
      {R"(["1.5.0","https://vorne.example/dl",null,null,null])", std::nullopt},
      {R"({"version":"1.5.0"})", std::nullopt},
      {R"({"download_url":"https://vorne.example/dl"})", std::nullopt},
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl","changelog_url":5})", std::nullopt},
      {R"({"version":150,"download_url":"https://vorne.example/dl"})", std::nullopt},
      {R"({"version":"1.5.0","version":"1.6.0","download_url":"https://vorne.example/dl"})", std::nullopt},
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl"} {})", std::nullopt},
      {R"({"version":"1.5.0","download_url":"https://vorne.example/dl"}x)", std::nullopt},
      {"\xEF\xBB\xBF{\"version\":\"1.5.0\",\"download_url\":\"https://vorne.example/dl\"}", std::nullopt},
      {"<html>not json</html>", std::nullopt},
      {"\"1.5.0\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto info = parse_update_info(c.body);
    if (c.info) {
      ASSERT_TRUE(info) << c.body << ": " << info.error().message();
      EXPECT_EQ(*info, *c.info) << c.body;
    } else {
      EXPECT_FALSE(info) << c.body;
    }
  }
}

// A loopback update host whose answer the test sets; it records the request.
class UpdateServer {
 public:
  UpdateServer() {
    // The handler runs on a server thread while the test thread sets answers and reads the record,
    // hence the mutex on both sides. It is registered before the server starts, and it captures
    // this, so the object must stay where it is.
    m_server.server().Get("/releases/latest.json",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard lock(m_mutex);
                            m_user_agent = req.get_header_value("User-Agent");
                            m_accept = req.get_header_value("Accept");
                            // Reading the value alone would hide an Accept header sent twice,
                            // because only one of them is returned.
                            m_accept_count = req.get_header_value_count("Accept");
                            res.status = m_status;
                            res.set_content(m_body, "application/json");
                          });
    m_server.start();
  }
  // Status and body change under one lock, so a request cannot see the new status with the old
  // body.
  void answer(int status, std::string body) {
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_body = std::move(body);
  }
  std::string base() const { return m_server.url(""); }
  // Returns a copy made under the lock; a reference could be overwritten by the next request.
  std::string user_agent() {
    std::lock_guard lock(m_mutex);
    return m_user_agent;
  }
  std::string accept() {
    std::lock_guard lock(m_mutex);
    return m_accept;
  }
  size_t accept_count() {
    std::lock_guard lock(m_mutex);
    return m_accept_count;
  }

 private:
  test::FixtureServer m_server;
  std::mutex m_mutex;
  int m_status = 200;
  std::string m_body;
  std::string m_user_agent;
  std::string m_accept;
  size_t m_accept_count = 0;
};

const std::string k_newer =
    R"({"version":"1.5.0","download_url":"https://dl.vorne.example/setup","notes":null})";

TEST(UpdateCheck, TheRequestAndItsFailures) {
  UpdateServer server;
  server.answer(200, k_newer);
  // The extra slash at the end of the base must not produce a double slash in the path, or the
  // route would not match.
  UpdateMessage got = run_update_check(server.base() + "/");
  // The text after << is evaluated only if the assertion fails, and then the variant does hold the
  // string.
  ASSERT_TRUE(std::holds_alternative<UpdateInfo>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<UpdateInfo>(got).version, "1.5.0");
  EXPECT_EQ(server.user_agent(), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) VorneCTI/1.4");
  EXPECT_EQ(server.accept(), "application/json,text/plain,*/*");
  EXPECT_EQ(server.accept_count(), 1u);

  struct Case {
    int status;
    std::string body;
    std::string failure;
  };
  // The status is judged before the body: 404 and 599 come with a perfectly good document and
  // still fail. The blank body is one byte over the cap, which gets its own wording. The last two
  // parse well and are refused afterwards, because the download address must be https.
  const std::vector<Case> cases = {
      {404, k_newer, "Update check failed: HTTP 404 Not Found"},
      {304, "", "Update check failed: HTTP 304 Not Modified"},
      {599, k_newer, "Update check failed: HTTP 599 <unknown status code>"},
      {200, "<html>Release page</html>", "Invalid update response: error decoding response body"},
      {200, std::string(k_update_body_cap + 1, ' '),
       fmt::format("Invalid update response: error decoding response body (larger than {} bytes)",
                   k_update_body_cap)},
      {200, R"({"version":"1.5.0","download_url":"http://dl.vorne.example/setup"})",
       "Invalid update response: download_url is not an https address"},
      {200, R"js({"version":"1.5.0","download_url":"javascript:alert(1)"})js",
       "Invalid update response: download_url is not an https address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    server.answer(c.status, c.body);
    got = run_update_check(server.base());
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), c.failure);
  }
}

TEST(UpdateCheck, UnreachableHost) {
  std::string base;
  {
    // Starting a server and letting it go at the end of the block yields an address on which
    // nothing listens any more.
    test::FixtureServer closed;
    closed.start();
    base = closed.url("");
  }
  UpdateMessage got = run_update_check(base);
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  EXPECT_EQ(
      std::get<std::string>(got),
      fmt::format("Update check failed: error sending request for url ({}/releases/latest.json)", base));
}

TEST(UpdateCheck, HttpsHost) {
  EXPECT_EQ(https_host("https://dl.vorne.example/setup?x=1"), "dl.vorne.example");
  // The scheme matches in any case, and the host comes back in lower case with its non-ASCII label
  // in Punycode: the two bytes are é in UTF-8, so "Dé" becomes xn--d-bga.
  EXPECT_EQ(https_host("HTTPS://D\xC3\xA9.example/"), "xn--d-bga.example");
  // Plain http and an address without a scheme give no host at all.
  EXPECT_EQ(https_host("http://dl.vorne.example/"), std::nullopt);
  EXPECT_EQ(https_host("dl.vorne.example/setup"), std::nullopt);
}

// Joins an app to the loopback server. The server is declared before the app and so is destroyed
// after it.
class UpdateFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    m_app.services.update_base = m_server.base();
    // Takes the place of starting a browser: it notes the last argument, which is the address, and
    // reports failure so that nothing is launched.
    m_app.services.desktop.start = [this](const process::ChildSpec& spec) -> Result<void> {
      m_opened.push_back(spec.args.back());
      return Error("no browser");
    };
  }
  // Runs one check to its end on the test's own thread. The loop gives up after 400 rounds of 5
  // ms, about two seconds, so a stuck worker shows up as a failed expectation and not as a hang.
  void check() {
    apply_intent(m_app, intent::CheckForUpdates{});
    for (int i = 0; i < 400 && m_app.update_check_running; ++i) {
      poll_workers(m_app);
      std::this_thread::sleep_for(5ms);
    }
  }
  UpdateServer m_server;
  ViewerApp m_app;
  std::vector<std::string> m_opened;
};

TEST_F(UpdateFlowTest, EachOutcomeOpensItsWindow) {
  m_server.answer(200, k_newer);
  apply_intent(m_app, intent::CheckForUpdates{});
  // The message and the running flag are set by the intent itself, before any answer has been
  // polled.
  EXPECT_EQ(m_app.update_message, "Checking for updates...");
  EXPECT_TRUE(m_app.update_check_running);
  check();  // a second request while one runs is ignored
  // The receiver is dropped once its message has been taken.
  EXPECT_FALSE(m_app.update_rx);
  EXPECT_TRUE(m_app.show_update_available);
  EXPECT_FALSE(m_app.show_no_updates || m_app.show_update_failed);
  ASSERT_TRUE(m_app.latest_update);
  EXPECT_EQ(m_app.latest_update->version, "1.5.0");

  // "Yes" closes the window even though the browser cannot be started.
  apply_intent(m_app, intent::DownloadUpdate{});
  EXPECT_EQ(m_opened, (std::vector<std::string>{"https://dl.vorne.example/setup"}));
  EXPECT_FALSE(m_app.show_update_available);

  // The same version and an older one both count as no update.
  for (const char* version : {"1.4.3", "1.4.2"}) {
    // Doubled braces are how fmt writes a literal brace; only the inner {} takes the version.
    m_server.answer(
        200, fmt::format(R"({{"version":"{}","download_url":"https://dl.vorne.example/x"}})", version));
    check();
    EXPECT_TRUE(m_app.show_no_updates) << version;
    EXPECT_FALSE(m_app.show_update_available || m_app.show_update_failed);
    apply_intent(m_app, intent::CloseUpdateWindows{});
    EXPECT_FALSE(m_app.show_no_updates);
  }

  // A failure keeps the last good document; a new check closes the open window.
  m_server.answer(500, "");
  check();
  EXPECT_TRUE(m_app.show_update_failed);
  EXPECT_EQ(m_app.update_message, "Update check failed: HTTP 500 Internal Server Error");
  // 1.4.2 is the last answer of the loop above: a document is kept even when it offers nothing
  // newer, and the HTTP 500 leaves it alone.
  EXPECT_EQ(m_app.latest_update->version, "1.4.2");
  m_server.answer(200, k_newer);
  apply_intent(m_app, intent::CheckForUpdates{});
  // The old window closes as soon as the new check is asked for, without waiting for its answer.
  EXPECT_FALSE(m_app.show_update_failed);
  check();
  EXPECT_TRUE(m_app.show_update_available);
}

TEST_F(UpdateFlowTest, AWorkerThatEndsWithoutAMessage) {
  // Moving the sender into a local that dies at once closes the channel with nothing sent, as a
  // worker that ended early would.
  auto [tx, rx] = make_channel<UpdateMessage>();
  { auto gone = std::move(tx); }
  m_app.update_rx = std::move(rx);
  // Set by hand to match the state of a check in progress. Polling has to clear it, since a
  // request made while it is set is ignored and no later check could start.
  m_app.update_check_running = true;
  EXPECT_TRUE(poll_workers(m_app));
  EXPECT_FALSE(m_app.update_check_running);
  EXPECT_TRUE(m_app.show_update_failed);
  EXPECT_EQ(m_app.update_message, "Update check failed");
}

}  // namespace
}  // namespace vt::viewer
