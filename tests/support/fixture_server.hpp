#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace vt::test {

// A cpp-httplib server on 127.0.0.1 and a free port, running on its own thread until
// destroyed. Register handlers on `server()` before calling start().
class FixtureServer {
 public:
  FixtureServer() = default;
  ~FixtureServer() { stop(); }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  httplib::Server& server() { return m_server; }

  // Binds and starts listening; returns the port.
  int start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // cpp-httplib 0.11 has no wait_until_ready().
    while (!m_server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return m_port;
  }
  void stop() {
    if (m_thread.joinable()) {
      m_server.stop();
      m_thread.join();
    }
  }
  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" followed by the path.
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
};

}  // namespace vt::test
