/*
 * Wires a mock X API, a temporary database and a controllable clock into the values that a Twitter
 * task needs, and captures what the task prints. A test scripts api, builds a task from base and
 * permit, runs it inside captured, and then queries the database through text. The same database
 * and clock serve every task built from one fixture, so state carries over between runs.
 */
#pragma once

#include "engine/net/http.hpp"
#include "engine/twitter/twitter_arms.hpp"
#include "engine/twitter/x_api.hpp"
#include "shared/semaphore.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"
#include "tests/twitter/x_api_mock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vt::test {

inline constexpr const char* k_token = "AAAAbearer-token-for-tests-0123456789";

// A mock X API, a test database and a test clock, and the task values that point at them.
struct XFixture {
  XApiMock api;
  TestDb tdb;
  TestClock clock;
  // There is a single permit, so a task must give its own back before the next one can start.
  std::shared_ptr<Semaphore> semaphore = Semaphore::create(1);

  // The result points at this fixture's clock, so the fixture has to outlive the task.
  twitter::XTaskBase base(uint64_t max_results = 50,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto config = twitter::x_client_config("vorne-twitter-test", 5);
    config.timeout = timeout;
    return twitter::XTaskBase{tdb.path(), k_token,     *net::HttpClient::create(config),
                              api.base(), max_results, &clock};
  }
  Semaphore::Permit permit() { return semaphore->acquire(); }

  // Returns the first column of the first row. The markers in angle brackets keep NULL and an
  // absent row apart from an empty text, and a statement that does not prepare also fails the
  // test.
  std::string text(const std::string& sql) {
    auto st = tdb.db().prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << ": " << st.error().message();
      return "<error>";
    }
    auto row = st->step();
    return row && *row ? (st->is_null(0) ? "<null>" : st->get_text(0)) : "<no row>";
  }
};

// Runs f with standard output and error captured; returns both.
template <typename F>
std::pair<std::string, std::string> captured(F&& f) {
  // GoogleTest allows one capture of a stream at a time, so f must not call captured itself.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  return {out, testing::internal::GetCapturedStderr()};
}

}  // namespace vt::test
