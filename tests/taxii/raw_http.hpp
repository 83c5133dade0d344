#pragma once

// Bytes on a loopback TCP connection, for requests no HTTP client library would send (two
// Authorization headers, raw bytes in a header, a request that stops half-way).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace vt::test {

class RawConnection {
 public:
  explicit RawConnection(int port, std::chrono::milliseconds read_timeout = std::chrono::seconds(5)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return m_connected; }
  bool send(const std::string& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything until the server closes the connection or the read time-out passes.
  std::string read_all() {
    std::string out;
    char buf[65536];
    while (true) {
      ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) {
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

// Sends one request and returns what comes back until the server closes the connection (or
// the read time-out passes: cpp-httplib keeps a connection open after its own 400).
inline std::string raw_exchange(int port, const std::string& request,
                                std::chrono::milliseconds read_timeout = std::chrono::seconds(5)) {
  RawConnection c(port, read_timeout);
  if (!c.connected() || !c.send(request)) {
    return {};
  }
  return c.read_all();
}

}  // namespace vt::test
