#pragma once

#include "engine/cli/cli.hpp"
#include "engine/feeds/ingest_arms.hpp"
#include "engine/net/http.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vt::test {

// The start-up values an ingest arm needs, pointing at a test database and a loopback-only
// client, with waits on a test clock.
struct ArmStartup {
  TestDb tdb;
  std::shared_ptr<net::HttpClient> client = *net::HttpClient::create(
      {.user_agent = "vorne-ingest-test", .timeout = std::chrono::milliseconds(5000)});
  std::vector<std::string> feeds;
  store::SourceMetaIndex sources;
  cli::Cli cli{.db = "ti.db",
               .feeds = "feeds.yaml",
               .sources = "sources.yaml",
               .concurrency = 2,
               .timeout = 5,
               .command = cli::ResetDb{}};
  TestClock clock{utc_now()};
  feeds::IngestStartup startup{tdb.path(), client, feeds, sources, cli, clock, "vorne-ingest-test"};
};

}  // namespace vt::test
