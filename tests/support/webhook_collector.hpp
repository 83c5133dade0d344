#pragma once

#include "tests/support/fixture_server.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

// A loopback webhook collector: keeps every POST it is sent and answers each with a fixed
// status and text body.
class WebhookCollector {
 public:
  WebhookCollector(int status, std::string body) {
    m_fx.server().Post(".*", [this, status, body](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(req);
      res.status = status;
      res.set_content(body, "text/plain");
    });
    m_fx.start();
  }

  std::string url(const std::string& path = "/") const { return m_fx.url(path); }
  std::vector<httplib::Request> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  FixtureServer m_fx;
  std::mutex m_mutex;
  std::vector<httplib::Request> m_requests;
};

}  // namespace vt::test
