#include "engine/taxii/server.hpp"

#include "engine/taxii/router.hpp"
#include "engine/taxii/worker_pool.hpp"
#include "shared/clock.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <malloc.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vt::taxii {
namespace {

// Requests of this server carry no body; a larger announced one is refused at once.
constexpr size_t k_max_request_body = 64 * 1024;
// Spare threads end after this long without a connection to serve.
constexpr std::chrono::seconds k_thread_idle_timeout{30};

Result<uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) {
    return make_error("invalid port {:?}", std::string(text));
  }
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return make_error("invalid port {:?}", std::string(text));
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) {
    return make_error("invalid port {:?}", std::string(text));
  }
  return static_cast<uint16_t>(value);
}

// Lets the listener queue more than cpp-httplib's five pending connections: calling listen()
// again on a listening socket only changes its backlog.
class TunedServer : public httplib::Server {
 public:
  bool raise_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

void answer(const TaxiiServerState& state, const httplib::Request& req, httplib::Response& res) {
  // Whole documents only: cpp-httplib would cut a body to a Range header and still say 200.
  // The request object is the server's own non-const local, handed over as const.
  const_cast<httplib::Request&>(req).ranges.clear();
  // Said on every answer, so that HEAD (where cpp-httplib would add "bytes") and GET agree.
  res.set_header("Accept-Ranges", "none");
  std::optional<std::string_view> authorization;
  if (auto it = req.headers.find("Authorization"); it != req.headers.end()) {
    authorization = it->second;  // equal names keep their arrival order: this is the first
  }
  TaxiiAnswer a = route_taxii_request(state, TaxiiRequest{req.method, req.target, authorization});
  res.status = a.status;
  if (a.allow) {
    res.set_header("Allow", *a.allow);
  }
  if (!a.content_type.empty()) {
    res.set_content(std::move(a.body), a.content_type.c_str());
  }
}

}  // namespace

Result<BindAddress> parse_bind_address(std::string_view text) {
  BindAddress out;
  char buf[INET6_ADDRSTRLEN] = {0};
  std::string_view port_text;
  if (text.starts_with('[')) {
    size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      return make_error("invalid socket address syntax");
    }
    out.host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    in6_addr a6{};
    if (inet_pton(AF_INET6, out.host.c_str(), &a6) != 1) {
      return make_error("invalid IPv6 address {:?}", out.host);
    }
    inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    out.host = buf;
    static const uint8_t k_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    out.loopback =
        IN6_IS_ADDR_LOOPBACK(&a6) || (std::memcmp(a6.s6_addr, k_mapped, 12) == 0 && a6.s6_addr[12] == 127);
    TRY(parse_port(port_text));
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      return make_error("invalid socket address syntax");
    }
    out.host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    in_addr a4{};
    if (inet_pton(AF_INET, out.host.c_str(), &a4) != 1) {
      return make_error("invalid IPv4 address {:?}", out.host);
    }
    inet_ntop(AF_INET, &a4, buf, sizeof buf);
    out.host = buf;
    out.loopback = (ntohl(a4.s_addr) >> 24) == 127;
  }
  out.port = TRY(parse_port(port_text));
  out.display = out.host.find(':') != std::string::npos ? fmt::format("[{}]:{}", out.host, out.port)
                                                        : fmt::format("{}:{}", out.host, out.port);
  return out;
}

struct TaxiiServer::Impl {
  std::shared_ptr<const TaxiiServerState> state;
  TunedServer server;
  int port = 0;
};

TaxiiServer::TaxiiServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TaxiiServer::~TaxiiServer() {
  stop();
}

Result<std::unique_ptr<TaxiiServer>> TaxiiServer::bind(std::shared_ptr<const TaxiiServerState> state,
                                                       const BindAddress& address,
                                                       const TaxiiServerTuning& tuning) {
  auto impl = std::make_unique<Impl>();
  impl->state = std::move(state);
  httplib::Server& s = impl->server;
  s.new_task_queue = [tuning] {
    return new ElasticTaskQueue(tuning.kept_threads, tuning.max_threads, k_thread_idle_timeout);
  };
  s.set_read_timeout(tuning.read_timeout_seconds, 0);
  s.set_write_timeout(tuning.write_timeout_seconds, 0);
  s.set_keep_alive_timeout(tuning.keep_alive_timeout_seconds);
  s.set_keep_alive_max_count(tuning.keep_alive_max_requests);
  s.set_payload_max_length(k_max_request_body);
  s.set_tcp_nodelay(true);
  // Every method of every path is routed here, so that the route table alone decides between
  // 404 and 405.
  const TaxiiServerState* st = impl->state.get();
  s.set_pre_routing_handler([st](const httplib::Request& req, httplib::Response& res) {
    try {
      answer(*st, req, res);
    } catch (...) {
      res = httplib::Response();
      res.status = 500;
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  errno = 0;
  if (address.port == 0) {
    impl->port = s.bind_to_any_port(address.host);
  } else {
    impl->port = s.bind_to_port(address.host, address.port) ? address.port : -1;
  }
  if (impl->port <= 0) {
    int e = errno;
    return e != 0 ? Error(std::strerror(e), ErrorKind::io, e)
                  : make_error("cannot listen on {}", address.display);
  }
  (void)impl->server.raise_backlog(tuning.listen_backlog);
  return std::unique_ptr<TaxiiServer>(new TaxiiServer(std::move(impl)));
}

int TaxiiServer::port() const {
  return m_impl->port;
}

Result<void> TaxiiServer::run() {
  if (!m_impl->server.listen_after_bind()) {
    return make_error("the TAXII server stopped serving");
  }
  return ok();
}

bool TaxiiServer::is_running() const {
  return m_impl->server.is_running();
}

void TaxiiServer::stop() {
  if (m_impl && m_impl->server.is_running()) {
    m_impl->server.stop();
  }
}

Result<void> serve_taxii(const std::string& bind, const std::optional<std::string>& api_key,
                         const std::optional<std::string>& db_path) {
  std::optional<std::string> path = db_path ? db_path : paths::env_var("VORNE_TI_DB");
  if (!path) {
    return make_error("VORNE_TI_DB not set and no --db-path given");
  }
  auto state = std::make_shared<const TaxiiServerState>(TaxiiServerState{*path, "http://" + bind, api_key});
  auto address = parse_bind_address(bind);
  if (!address) {
    return std::move(address).error().context("invalid --bind");
  }
  if (api_key && api_key->empty()) {
    // An empty key would let a bare "Bearer " in.
    return make_error("the TAXII API key is empty: give a non-empty --api-key or VORNE_TAXII_API_KEY");
  }
  if (!api_key && !address->loopback) {
    return make_error(
        "refusing to serve {} without an API key: set --api-key or VORNE_TAXII_API_KEY, or bind a loopback "
        "address",
        address->display);
  }
  // Each objects answer is a buffer of up to a few MiB: from the heap, kept between requests,
  // instead of a fresh mapping (page faults, zeroing, unmapping) for every answer.
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  out("Vorne TAXII listening on http://{}", address->display);
  while (true) {
    auto server = TRY(TaxiiServer::bind(state, *address));
    (void)server->run();
    // cpp-httplib ends its loop on a failed accept (a connection aborted before it was taken,
    // no memory for a socket); the server goes on with a new listener on the same address.
    err_line("[taxii] the listener stopped on a failed accept; listening again");
    server.reset();
    system_clock().sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vt::taxii
