// Load client for `vorne-ti taxii-serve` on loopback (bench/taxii_load.sh drives it).
//   taxii_load load PORT PATH KEY CONNECTIONS SECONDS
//     keep-alive GETs of PATH on CONNECTIONS connections for SECONDS; prints requests/s and
//     latency percentiles, counting every answer other than 200 as an error
//   taxii_load hold PORT IDLE SECONDS
//     holds IDLE connections that send nothing (opened again when the server closes them),
//     one client that sends its request a byte a second, and one that announces a body it
//     never sends, for SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected loopback socket that the caller must close, or -1 when the connection fails.
// Callers keep -1 as the mark for "no connection" and try again on a later pass.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Without TCP_NODELAY the kernel may hold back small writes to merge them, which would distort
  // the latencies and the one-byte sends of the hold mode.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A recv that gets nothing for 10 seconds fails, so a silent server ends read_answer instead of
  // blocking its thread for good.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// send may take only part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE would
// end the whole process.
bool send_all(int fd, const std::string& s) {
  size_t sent = 0;
  while (sent < s.size()) {
    ssize_t n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

struct Answer {
  int status = 0;
  size_t body_bytes = 0;
  bool close = false;
};

// Reads one answer with a Content-Length body; false when the connection failed.
bool read_answer(int fd, std::string& buf, Answer& a) {
  // `end` stays valid while the body is read, because buf only grows at its tail until the final
  // erase.
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    char tmp[65536];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) {
      return false;
    }
    buf.append(tmp, static_cast<size_t>(n));
  }
  std::string head = buf.substr(0, end);
  // Header names may come in any case, so the head is lowered once and searched with lower-case
  // literals.
  for (char& c : head) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // "http/1.1 " is 9 characters long, so the status digits start at offset 9.
  a.status = std::atoi(head.c_str() + 9);
  size_t length = 0;
  // The leading line break ties the match to the start of a header line. It makes the literal 17
  // characters long, hence p + 17 for the value. Without the header the length stays 0 and the
  // answer ends at the blank line.
  if (size_t p = head.find("\r\ncontent-length:"); p != std::string::npos) {
    length = std::strtoul(head.c_str() + p + 17, nullptr, 10);
  }
  a.close = head.find("\r\nconnection: close") != std::string::npos;
  // The 4 is the blank line's "\r\n\r\n": with end = 100 and length = 50, the answer is complete
  // at 154 bytes.
  while (buf.size() < end + 4 + length) {
    char tmp[65536];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) {
      return false;
    }
    buf.append(tmp, static_cast<size_t>(n));
  }
  a.body_bytes = length;
  // Removes just this answer; bytes after it stay in buf for the next call on the same connection.
  buf.erase(0, end + 4 + length);
  return true;
}

// Each thread owns one connection and sends its next request only after the full answer to the
// last one, so at most `connections` requests are under way at a time.
int run_load(int port, const std::string& path, const std::string& key, int connections, int seconds) {
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/taxii+json;version=2.1\r\n" +
      (key.empty() ? std::string() : "Authorization: Bearer " + key + "\r\n") + "\r\n";
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::mutex m;
  std::vector<double> latencies_ms;
  std::atomic<long> errors{0};
  std::atomic<size_t> body_bytes{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&] {
      // Samples gather per thread and are merged under the lock once at the end, so the threads
      // don't contend for it while measuring.
      std::vector<double> mine;
      int fd = -1;
      std::string buf;
      while (Clock::now() < deadline) {
        if (fd < 0) {
          fd = connect_to(port);
          // Leftover bytes of the old connection would otherwise be read as the start of the first
          // answer on the new one.
          buf.clear();
          if (fd < 0) {
            ++errors;
            // Keeps a refused connection from turning into a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
          }
        }
        // The clock starts after connecting, so latencies cover sending and reading only.
        auto t0 = Clock::now();
        Answer a;
        if (!send_all(fd, request) || !read_answer(fd, buf, a)) {
          ++errors;
          ::close(fd);
          fd = -1;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        body_bytes = a.body_bytes;
        // Such an answer still counts as a request and keeps its latency; failed connections and
        // broken answers count as errors alone.
        if (a.status != 200) {
          ++errors;
        }
        if (a.close) {
          ::close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) {
        ::close(fd);
      }
      std::lock_guard lock(m);
      latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Threads check the deadline only between requests and may overrun it, so the rate uses the
  // measured time.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies_ms.begin(), latencies_ms.end());
  // Picks from the sorted list by index: with 10 samples, p50 takes index 5 and p90 index 9, the
  // largest.
  auto pct = [&](double p) {
    if (latencies_ms.empty()) {
      return 0.0;
    }
    return latencies_ms[std::min(latencies_ms.size() - 1,
                                 static_cast<size_t>(p * static_cast<double>(latencies_ms.size())))];
  };
  std::printf(
      "connections=%d requests=%zu errors=%ld requests_per_s=%.0f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f "
      "max_ms=%.2f answer_bytes=%zu\n",
      connections, latencies_ms.size(), errors.load(), static_cast<double>(latencies_ms.size()) / elapsed,
      pct(0.50), pct(0.90), pct(0.99), latencies_ms.empty() ? 0.0 : latencies_ms.back(), body_bytes.load());
  return 0;
}

// One thread serves all connections in passes about 100 ms apart; polls with a zero timeout keep a
// quiet connection from delaying the others.
int run_hold(int port, int idle, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<int> fds(static_cast<size_t>(idle), -1);
  int slow = -1;
  int bodiless = -1;
  const std::string slow_request = "GET /taxii2/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  size_t slow_sent = 0;
  long reopened = 0;
  auto next_byte = Clock::now();
  while (Clock::now() < deadline) {
    for (int& fd : fds) {
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {  // the server closed it (or sent something): open another
          ::close(fd);
          fd = -1;
          ++reopened;
        }
      }
      // A failed connect leaves -1 here and is tried again on the next pass.
      if (fd < 0) {
        fd = connect_to(port);
      }
    }
    if (bodiless >= 0) {
      pollfd p{bodiless, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        ::close(bodiless);
        bodiless = -1;
      }
    }
    if (bodiless < 0 && (bodiless = connect_to(port)) >= 0) {
      send_all(bodiless, "GET /taxii2/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n");
    }
    if (Clock::now() >= next_byte) {
      if (slow < 0) {
        slow = connect_to(port);
        // A new connection must begin with the request line again, so the printed slow_bytes_sent
        // belongs to the latest connection only.
        slow_sent = 0;
      }
      if (slow >= 0) {
        // Past the request line: a byte of an endless header every second.
        const char c = slow_sent < slow_request.size() ? slow_request[slow_sent] : 'a';
        if (!send_all(slow, std::string(1, c))) {
          ::close(slow);
          slow = -1;
        }
        ++slow_sent;
      }
      next_byte = Clock::now() + std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  size_t open = static_cast<size_t>(std::count_if(fds.begin(), fds.end(), [](int fd) { return fd >= 0; }));
  std::printf("held idle=%zu reopened=%ld slow_bytes_sent=%zu\n", open, reopened, slow_sent);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name and the mode too. An empty KEY still counts as an argument and
  // sends no Authorization header.
  if (argc == 7 && std::strcmp(argv[1], "load") == 0) {
    return run_load(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  }
  if (argc == 5 && std::strcmp(argv[1], "hold") == 0) {
    return run_hold(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::fprintf(stderr,
               "usage: taxii_load load PORT PATH KEY CONNECTIONS SECONDS\n"
               "       taxii_load hold PORT IDLE SECONDS\n");
  return 2;
}
