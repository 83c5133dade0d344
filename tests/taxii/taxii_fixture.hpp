#pragma once

// The TAXII server of the module running in the test process on 127.0.0.1 and a free port,
// and the stored rows its objects route reads.

#include "engine/taxii/server.hpp"
#include "tests/support/loopback_port.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vt::test {

class RunningTaxiiServer {
 public:
  // An empty base_url becomes "http://127.0.0.1:{port}", the address the server is bound to.
  explicit RunningTaxiiServer(taxii::TaxiiServerState state, const taxii::TaxiiServerTuning& tuning = {}) {
    // The base URL names the port, so the port is chosen first; another process may take it
    // in between, so a few are tried.
    for (int attempt = 0; attempt < 5 && !m_server; ++attempt) {
      const int port = free_loopback_port();
      taxii::TaxiiServerState s = state;
      if (s.base_url.empty()) {
        s.base_url = "http://127.0.0.1:" + std::to_string(port);
      }
      auto address = taxii::parse_bind_address("127.0.0.1:" + std::to_string(port));
      auto server = taxii::TaxiiServer::bind(std::make_shared<const taxii::TaxiiServerState>(std::move(s)),
                                             *address, tuning);
      if (server) {
        m_server = std::move(server).value();
      }
    }
    if (!m_server) {
      ADD_FAILURE() << "the TAXII server could not be bound";
      return;
    }
    m_thread = std::thread([this] {
      (void)m_server->run();
      m_ended = true;
    });
    // The listener is bound already: connections wait in its queue until it accepts.
  }
  ~RunningTaxiiServer() {
    if (!m_server) {
      return;
    }
    // stop() only takes effect once the listener runs.
    while (!m_ended && !m_server->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_server->stop();
    m_thread.join();
  }
  RunningTaxiiServer(const RunningTaxiiServer&) = delete;
  RunningTaxiiServer& operator=(const RunningTaxiiServer&) = delete;

  int port() const { return m_server ? m_server->port() : 0; }
  std::string url(const std::string& path = "/taxii2/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }

 private:
  std::atomic<bool> m_ended{false};
  std::unique_ptr<taxii::TaxiiServer> m_server;
  std::thread m_thread;
};

// One stored IOC with its enrichment row; the times are NULL when not given.
struct EnrichedIoc {
  std::string type;
  std::string value;
  int64_t vt_hits = 5;
  std::optional<std::string> first_seen_at{};
  std::optional<std::string> ingested_at{};
  std::optional<std::string> enrichment_first_seen{};
  std::optional<std::string> enriched_at{};
};

inline void store_enriched_ioc(TestDb& db, int64_t item, const EnrichedIoc& ioc) {
  auto st = db.db().prepare(
      "INSERT INTO iocs(item_id, type, value, first_seen_at, ingested_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(st);
  st->bind(1, item).bind(2, ioc.type).bind(3, ioc.value).bind(4, ioc.first_seen_at).bind(5, ioc.ingested_at);
  ASSERT_TRUE(st->run());
  auto en = db.db().prepare(
      "INSERT OR REPLACE INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(en);
  en->bind(1, ioc.value).bind(2, ioc.type).bind(3, ioc.vt_hits).bind(4, ioc.enrichment_first_seen);
  en->bind(5, ioc.enriched_at);
  ASSERT_TRUE(en->run());
}

}  // namespace vt::test
