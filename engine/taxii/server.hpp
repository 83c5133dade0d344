#pragma once

// `taxii-serve`: the TAXII 2.1 server on cpp-httplib, from its bind address to serving.

#include "engine/taxii/documents.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vt::taxii {

struct BindAddress {
  std::string host;  // the address without brackets, as the listener takes it
  uint16_t port = 0;
  std::string display;  // canonical "127.0.0.1:8080" or "[::1]:8080"
  bool loopback = false;
};

// An IPv4 address and port ("127.0.0.1:8080") or an IPv6 address in brackets and a port
// ("[::1]:8080"); host names are refused. The error is the reason, for "invalid --bind".
Result<BindAddress> parse_bind_address(std::string_view text);

// How the server holds up under many connections. Read and write time-outs bound every wait on
// one client; the task queue grows to `max_threads` so that idle or slow clients (each holds a
// thread while connected) do not keep others out.
struct TaxiiServerTuning {
  int read_timeout_seconds = 5;
  int write_timeout_seconds = 5;
  int keep_alive_timeout_seconds = 5;
  size_t keep_alive_max_requests = 1000;
  size_t kept_threads = 8;
  size_t max_threads = 1024;
  int listen_backlog = 1024;
};

class TaxiiServer {
 public:
  // Builds the server with the route table and binds the listener; the error is the system's.
  static Result<std::unique_ptr<TaxiiServer>> bind(std::shared_ptr<const TaxiiServerState> state,
                                                   const BindAddress& address,
                                                   const TaxiiServerTuning& tuning = {});
  ~TaxiiServer();
  TaxiiServer(const TaxiiServer&) = delete;
  TaxiiServer& operator=(const TaxiiServer&) = delete;

  // The bound port (the chosen one when the address asked for port 0).
  int port() const;
  // Serves until stop() or a failure of the listener.
  Result<void> run();
  bool is_running() const;
  // Ends run(); takes effect only once run() has started listening.
  void stop();

 private:
  struct Impl;
  explicit TaxiiServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The `taxii-serve` arm after the key is resolved: database path (--db-path, else
// VORNE_TI_DB), bind address, the key rules (an empty key is refused; a bind beyond loopback
// needs a key), the start line "Vorne TAXII listening on http://{address}", then serving; a
// listener that ends on a failed accept is bound again. It returns only with an error: the
// address could not be bound (the system's text).
Result<void> serve_taxii(const std::string& bind, const std::optional<std::string>& api_key,
                         const std::optional<std::string>& db_path);

}  // namespace vt::taxii
