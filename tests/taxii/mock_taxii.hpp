#pragma once

// A TAXII 2.1 server stand-in on loopback for the pull: discovery at /taxii/, the API root
// /taxii/api/, one collections document and an objects answer per "next" value. Every request
// is recorded; any answer can be replaced to make a fault.

#include "tests/support/fixture_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

struct MockAnswer {
  int status = 200;
  std::string body;
  std::optional<std::string> content_type = "application/taxii+json;version=2.1";
};

struct SeenRequest {
  std::string target;  // as sent, still encoded
  std::string accept;
  std::optional<std::string> authorization;
  std::string user_agent;
};

class MockTaxii {
 public:
  MockTaxii() {
    m_fixture.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen{req.target, req.get_header_value("Accept"), std::nullopt,
                       req.get_header_value("User-Agent")};
      if (req.has_header("Authorization")) {
        seen.authorization = req.get_header_value("Authorization");
      }
      MockAnswer a = answer_for(req);
      {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(seen));
      }
      res.status = a.status;
      res.body = std::move(a.body);
      if (a.content_type) {
        res.set_header("Content-Type", *a.content_type);
      }
    });
    m_fixture.start();
  }

  // "http://127.0.0.1:{port}/taxii/"
  std::string server_url() const { return m_fixture.url("/taxii/"); }

  // The answer for a decoded path (and, for objects, the decoded "next" value or "" for the
  // first page); set before a pull.
  void set(const std::string& path, MockAnswer answer, const std::string& next = "") {
    std::lock_guard lock(m_mutex);
    m_answers[{path, next}] = std::move(answer);
  }
  static MockAnswer json_answer(const nlohmann::json& body) {
    return MockAnswer{200, body.dump(), "application/taxii+json;version=2.1"};
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  void clear_seen() {
    std::lock_guard lock(m_mutex);
    m_seen.clear();
  }

 private:
  MockAnswer answer_for(const httplib::Request& req) {
    std::lock_guard lock(m_mutex);
    auto it = m_answers.find({req.path, req.get_param_value("next")});
    if (it == m_answers.end()) {
      return MockAnswer{404, "{}", "application/taxii+json;version=2.1"};
    }
    return it->second;
  }

  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, MockAnswer> m_answers;
  std::vector<SeenRequest> m_seen;
  FixtureServer m_fixture;  // last: stopped before the members its handler uses go away
};

}  // namespace vt::test
