#pragma once

// A TCP port on 127.0.0.1 that the system had free: for servers whose address must be known
// before they start (a base URL that names the port, a command line with --bind).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vt::test {

class LoopbackPort {
 public:
  // With `keep_listening` the port stays taken (listening, never accepting) while this lives.
  explicit LoopbackPort(bool keep_listening = false) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_number = ntohs(addr.sin_port);
    if (keep_listening) {
      ::listen(m_fd, 1);
    } else {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~LoopbackPort() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int number() const { return m_number; }
  // "127.0.0.1:{port}"
  std::string bind_text() const { return "127.0.0.1:" + std::to_string(m_number); }

 private:
  int m_fd = -1;
  int m_number = 0;
};

}  // namespace vt::test
