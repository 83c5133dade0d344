// The server over loopback: a TAXII 2.1 client's walk, the key over the wire, HEAD, other
// methods, and clients that hold connections without finishing their requests.

#include "tests/support/taxii_walk.hpp"
#include "tests/taxii/raw_http.hpp"
#include "tests/taxii/taxii_fixture.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

namespace vt::taxii {
namespace {

using nlohmann::json;

class TaxiiServerTest : public test::OneItemTest {
 protected:
  // The base set-up goes first because the rows are stored through m_db and m_item.
  void SetUp() override {
    OneItemTest::SetUp();
    for (int i = 0; i < 12; ++i) {
      // The third value is vt_hits, here 3 to 14; the fourth is first_seen_at. "i % 9" keeps the
      // day to one digit after the "0": i = 8 gives 2024-01-09 and i = 9 starts again at
      // 2024-01-01. The other times stay NULL.
      test::store_enriched_ioc(m_db, m_item,
                               {"domain", "host" + std::to_string(i) + ".example", 3 + i,
                                "2024-01-0" + std::to_string(1 + i % 9) + "T00:00:00+00:00"});
    }
    // With 1 hit this row is not among the 12 that qualify in the walk below.
    test::store_enriched_ioc(m_db, m_item, {"url", "http://quiet.example/", 1});
  }
  // The empty base URL makes RunningTaxiiServer fill in its own address and port. Pass
  // std::nullopt for a server without a key.
  TaxiiServerState state(std::optional<std::string> key = "walk-key") const {
    return {m_db.path(), "", std::move(key)};
  }
  // "Connection: close" lets raw_exchange return as soon as the answer is complete instead of
  // waiting for its read time-out. Every line in `extra` must end with "\r\n", since the last
  // "\r\n" here is the blank line that ends the header.
  static std::string request(std::string_view method, std::string_view target, std::string_view extra = "") {
    return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n{}\r\n", method, target,
                       extra);
  }
};

// An answer without a line end is returned whole, so an empty answer gives "" and fails the
// comparison in the caller.
std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}
// Keeps the blank line: the 4 is the length of "\r\n\r\n". The answer must hold a complete header.
std::string head_part(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n\r\n") + 4);
}
// Like head_part, this needs the blank line to be present; a header with nothing after it gives
// "".
std::string body_part(const std::string& answer) {
  return answer.substr(answer.find("\r\n\r\n") + 4);
}

TEST_F(TaxiiServerTest, ATaxii21ClientWalksFromDiscoveryToObjectsWithTheKey) {
  test::RunningTaxiiServer server(state());
  test::TaxiiWalk walk = test::walk_taxii_server(server.url(), "walk-key", 5);
  EXPECT_TRUE(walk.problems.empty()) << fmt::format("{}", fmt::join(walk.problems, "\n"));
  EXPECT_EQ(walk.collection_ids, (std::vector<std::string>{"vorne-public-iocs", "osint-taxii-iocs"}));
  EXPECT_EQ(walk.objects["vorne-public-iocs"].size(), 5u);  // 12 qualify, the limit is 5
  EXPECT_TRUE(walk.objects["osint-taxii-iocs"].empty());

  // "WALK-KEY" differs from the key only in case: the scheme may be written in two ways, the key
  // in one.
  for (const auto& [key, status] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "status 401"}, {"wrong-key", "status 401"}, {"WALK-KEY", "status 401"}}) {
    test::TaxiiWalk refused = test::walk_taxii_server(server.url(), key, 5);
    // Must be an ASSERT, because problems[0] is read next.
    ASSERT_FALSE(refused.problems.empty());
    EXPECT_NE(refused.problems[0].find(status), std::string::npos) << refused.problems[0];
  }
}

TEST_F(TaxiiServerTest, HeadAnswersTheHeadersOfGetWithoutABody) {
  test::RunningTaxiiServer server(state());
  const std::string auth = "Authorization: Bearer walk-key\r\n";
  struct Case {
    std::string target;
    std::string extra;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"/taxii2/", auth, "HTTP/1.1 200 OK"},
      {"/taxii2/api/collections", auth, "HTTP/1.1 200 OK"},
      {"/taxii2/api/collections/nope/", auth, "HTTP/1.1 404 Not Found"},
      {"/taxii2/api/collections/osint-taxii-iocs/objects", auth, "HTTP/1.1 200 OK"},
      {"/taxii2/api/collections", "", "HTTP/1.1 401 Unauthorized"},
      {"/taxii2/nowhere", auth, "HTTP/1.1 404 Not Found"},
      // A Range header changes nothing: the body is whole and HEAD still matches GET.
      {"/taxii2/api/", auth + "Range: bytes=0-9\r\n", "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string got = test::raw_exchange(server.port(), request("GET", c.target, c.extra));
    std::string head = test::raw_exchange(server.port(), request("HEAD", c.target, c.extra));
    EXPECT_EQ(status_line(got), c.status);
    // Compared byte for byte, so HEAD must send the Content-Length of the body that it leaves out.
    EXPECT_EQ(head_part(head), head_part(got));
    EXPECT_EQ(body_part(head), "");
    if (c.status.ends_with("200 OK")) {
      const std::string body = body_part(got);
      // The length is that of the whole GET body. If the Range header in the last case were
      // honoured, the status would be 206 and the body 10 bytes long.
      EXPECT_NE(head.find(fmt::format("Content-Length: {}\r\n", body.size())), std::string::npos) << head;
      EXPECT_NE(head.find("Content-Type: application/taxii+json;version=2.1\r\n"), std::string::npos);
      // With `false`, parse() does not throw on bad text but returns a discarded value, for which
      // is_object() is false.
      EXPECT_TRUE(json::parse(body, nullptr, false).is_object()) << body;
    } else if (!c.status.ends_with("404 Not Found") || c.target.find("nope") == std::string::npos) {
      // Reached for the 401 and for the path outside the table. The "nope" collection is kept out
      // since its 404 carries a document and a type.
      EXPECT_EQ(body_part(got), "");
      EXPECT_EQ(got.find("Content-Type"), std::string::npos) << got;
    }
  }
}

TEST_F(TaxiiServerTest, OtherMethodsGet405WithAllowAndTheServerGoesOn) {
  test::RunningTaxiiServer server(state());
  for (std::string_view method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    SCOPED_TRACE(method);
    // "Content-Length: 0" says that no body follows, so the answer need not wait for one.
    std::string a = test::raw_exchange(server.port(), request(method, "/taxii2/", "Content-Length: 0\r\n"));
    EXPECT_EQ(status_line(a), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_NE(a.find("Allow: GET, HEAD\r\n"), std::string::npos) << a;
    EXPECT_EQ(body_part(a), "");
    std::string b = test::raw_exchange(server.port(), request(method, "/taxii2/x", "Content-Length: 0\r\n"));
    EXPECT_EQ(status_line(b), "HTTP/1.1 404 Not Found");
  }
  // A method cpp-httplib does not know is refused by it, and a request line that is not HTTP.
  const std::chrono::milliseconds brief(300);
  // The connection stays open after this 400, so read_all() ends by time-out: 300 ms here instead
  // of the default 5 s.
  EXPECT_EQ(status_line(test::raw_exchange(server.port(), request("BREW", "/taxii2/"), brief)),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_line(test::raw_exchange(server.port(), "\x16\x03\x01 garbage\r\n\r\n", brief)),
            "HTTP/1.1 400 Bad Request");
  // After all the refusals, a plain request with the key must still get its 200.
  EXPECT_EQ(status_line(test::raw_exchange(
                server.port(), request("GET", "/taxii2/api/", "Authorization: Bearer walk-key\r\n"))),
            "HTTP/1.1 200 OK");
}

TEST_F(TaxiiServerTest, OnlyTheFirstAuthorizationHeaderCounts) {
  test::RunningTaxiiServer server(state());
  struct Case {
    std::string headers;
    std::string status;
  };
  // The first two cases swap a wrong and a right key: only the one sent first decides, and the
  // header name may be in lower case. Bytes added after the right key make it a wrong one.
  const std::vector<Case> cases = {
      {"Authorization: Bearer nope\r\nAuthorization: Bearer walk-key\r\n", "HTTP/1.1 401 Unauthorized"},
      {"authorization: Bearer walk-key\r\nAuthorization: Bearer nope\r\n", "HTTP/1.1 200 OK"},
      {"Authorization: Bearer walk-key\xc3\xa9\r\n", "HTTP/1.1 401 Unauthorized"},
      {"Authorization: bearer walk-key\r\n", "HTTP/1.1 200 OK"},
      {"Authorization: Basic d2Fsay1rZXk=\r\n", "HTTP/1.1 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(status_line(test::raw_exchange(server.port(), request("GET", "/taxii2/", c.headers))),
              c.status);
  }
}

TEST_F(TaxiiServerTest, IdleSlowAndBodilessClientsDoNotKeepOthersOut) {
  // Few kept threads: every connection beyond them needs a thread of its own.
  TaxiiServerTuning tuning;
  // Two kept threads face 62 held connections, so a pool that did not grow would leave the client
  // below waiting.
  tuning.kept_threads = 2;
  test::RunningTaxiiServer server(state(std::nullopt), tuning);
  // RawConnection can be neither copied nor moved, hence the pointers. The vector is declared
  // after the server, so the sockets are closed before the server is stopped.
  std::vector<std::unique_ptr<test::RawConnection>> held;
  // These 60 connect and send nothing.
  for (int i = 0; i < 60; ++i) {
    held.push_back(std::make_unique<test::RawConnection>(server.port()));
    ASSERT_TRUE(held.back()->connected());
  }
  held.push_back(std::make_unique<test::RawConnection>(server.port()));
  ASSERT_TRUE(held.back()->send("GET /taxii2/ HTTP/1.1\r\nHost: 127.0"));  // stops inside the header
  held.push_back(std::make_unique<test::RawConnection>(server.port()));
  ASSERT_TRUE(
      held.back()->send("GET /taxii2/ HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));  // no body

  // Answered at once, well inside the 5 s that each held connection may keep its thread.
  httplib::Client client("127.0.0.1", server.port());
  // Each wait is limited to 2 s, less than the 5 s of a held connection, so one request cannot
  // pass just by waiting for a held thread to come free.
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(2, 0);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Get("/taxii2/api/collections/vorne-public-iocs/objects");
    ASSERT_TRUE(res) << "request " << i << " was not answered while other clients held connections";
    EXPECT_EQ(res->status, 200);
  }
}

}  // namespace
}  // namespace vt::taxii
