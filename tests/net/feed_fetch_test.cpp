/*
 * Checks fetching with a guard for one registered domain. A guarded fetch takes the domain's
 * single permit, pauses 10 s, then asks and repeats after 429 or 503 with growing waits; other
 * hosts get a plain request. A local server plays the site and a test clock records the waits, so
 * the tests compare lists of sleeps. The permits are shared across the process, so a test that
 * kept one would block later guarded fetches.
 */
#include "engine/net/feed_fetch.hpp"
#include "tests/support/fixture_server.hpp"
#include "tests/support/test_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vt::net {
namespace {

using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::milliseconds>;

// Loopback look-alikes of a guarded news site; the client sends them to 127.0.0.1.
constexpr std::string_view k_guarded = "guarded-news.test";

// One client is created on first use and shared by the tests. The look-alike host is listed too,
// so that its requests also reach the local server.
std::shared_ptr<HttpClient> guard_client() {
  static auto c = *HttpClient::create(
      {.user_agent = "vorne-test/1",
       .loopback_hosts = {"www.guarded-news.test", "guarded-news.test", "notguarded-news.test"}});
  return c;
}

// Labels are counted from the end by dots alone, with no knowledge of public suffixes or IP
// addresses: a.b.co.uk gives co.uk. Empty labels count, so a trailing dot uses up one of the two.
TEST(RegisteredDomain, LastTwoLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.bleepingcomputer.com", "bleepingcomputer.com"},
      {"bleepingcomputer.com", "bleepingcomputer.com"},
      {"a.b.co.uk", "co.uk"},
      {"1.2.3.4", "3.4"},
      {"localhost", "localhost"},
      {"", ""},
      {"a..b", ".b"},
      {"trailing.dot.", "dot."},
      {".lead", ".lead"},
  };
  for (const auto& [host, want] : cases) {
    EXPECT_EQ(registered_domain(host), want) << host;
  }
}

TEST(RetryAfter, ReadsOnlyPlainSeconds) {
  // The largest 64-bit value is still read; one more overflows and gives no value rather than a
  // clamped one. A leading plus is allowed, and the HTTP date form is not read.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"3", 3},
      {"+40", 40},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"5\x01", std::nullopt},
  };
  for (const auto& [raw, want] : cases) {
    EXPECT_EQ(parse_retry_after(raw), want) << raw;
  }
}

TEST(HostSemaphore, OneSharedPermitPerDomain) {
  auto a = host_semaphore("sem-test.example");
  auto b = host_semaphore("sem-test.example");
  // Both calls must return the same object, since separate ones would let two fetches to one
  // domain run together.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->available(), 1u);
  EXPECT_NE(host_semaphore("other-sem-test.example"), a);
}

// Answers each request to /a with the next status of the script (the last one repeats).
struct Script {
  std::vector<std::pair<int, std::string>> answers;  // status, Retry-After ("" for none)
  // Atomic because the server's handler counts while the test thread reads.
  std::atomic<int> calls{0};
};

// The handler keeps a reference to the script, which must therefore live as long as requests can
// arrive.
void serve_script(test::FixtureServer& fx, Script& script) {
  fx.server().Get("/a", [&script](const httplib::Request&, httplib::Response& res) {
    size_t i = static_cast<size_t>(script.calls++);
    const auto& [status, retry] = script.answers[std::min(i, script.answers.size() - 1)];
    res.status = status;
    if (!retry.empty()) {
      res.set_header("Retry-After", retry);
    }
    res.set_content("page", "text/html");
  });
}

TEST(HostGuard, RetriesTooManyRequestsWithDoublingWaits) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> answers;
    int calls;
    Sleeps sleeps;      // after the 10 s pause
    std::string error;  // "" for success
  };
  // The wait is Retry-After, or 5 s without a readable one, doubled for each earlier attempt and
  // cut to 60 s. So a fifth plain refusal gives 5 * 16 = 80, cut to 60, and Retry-After 40 on the
  // second attempt gives 40 * 2 = 80, also 60. Five refusals end the fetch, with a wait recorded
  // after the fifth as well.
  const Case cases[] = {
      {"five 429 without Retry-After",
       {{429, ""}},
       5,
       {5s, 10s, 20s, 40s, 60s},
       "HTTP 429 Too Many Requests for "},
      {"Retry-After 40 on the second attempt", {{503, ""}, {429, "40"}, {200, ""}}, 3, {5s, 60s}, ""},
      {"Retry-After 3 then success", {{429, "3"}, {200, ""}}, 2, {3s}, ""},
      {"unreadable Retry-After counts as none", {{503, "soon"}, {503, "1.5"}, {200, ""}}, 3, {5s, 10s}, ""},
      {"huge Retry-After is cut to 60", {{429, "18446744073709551615"}, {200, ""}}, 2, {60s}, ""},
      {"404 ends at once", {{404, ""}}, 1, {}, "HTTP 404 Not Found for "},
      {"500 ends at once", {{503, ""}, {500, ""}}, 2, {5s}, "HTTP 500 Internal Server Error for "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FixtureServer fx;
    Script script{c.answers};
    serve_script(fx, script);
    int port = fx.start();
    std::string url = fmt::format("http://www.guarded-news.test:{}/a", port);
    test::TestClock clock;
    auto r = fetch_with_host_guard(*guard_client(), url, clock, k_guarded);
    EXPECT_EQ(script.calls.load(), c.calls);
    Sleeps want{10s};
    want.insert(want.end(), c.sleeps.begin(), c.sleeps.end());
    EXPECT_EQ(clock.sleeps(), want);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, "page");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error + url);
    }
    EXPECT_EQ(host_semaphore(k_guarded)->available(), 1u);  // released whatever happened
  }
}

TEST(HostGuard, ConnectionFailureEndsAtOnceAndReleasesThePermit) {
  int port = 0;
  {
    // Starting the server and letting it go out of scope yields a port where nothing listens any
    // more.
    test::FixtureServer gone;
    port = gone.start();
  }
  test::TestClock clock;
  std::string url = fmt::format("http://guarded-news.test:{}/a", port);
  auto r = fetch_with_host_guard(*guard_client(), url, clock, k_guarded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "error sending request for url (" + url + ")");
  // The opening pause alone: a transport error is not retried as 429 and 503 are.
  EXPECT_EQ(clock.sleeps(), Sleeps{10s});
  EXPECT_EQ(host_semaphore(k_guarded)->available(), 1u);
}

TEST(HostGuard, ConcurrentGuardedFetchesNeverOverlap) {
  test::FixtureServer fx;
  std::atomic<int> in_flight{0};
  std::atomic<int> max_in_flight{0};
  std::atomic<int> calls{0};
  fx.server().Get("/a", [&](const httplib::Request&, httplib::Response& res) {
    int now = ++in_flight;
    int seen = max_in_flight.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
    // this count is stored or another thread has stored one at least as high.
    while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
    }
    // A real delay keeps each request open long enough for an overlap to be noticed.
    std::this_thread::sleep_for(30ms);
    ++calls;
    --in_flight;
    res.set_content("ok", "text/plain");
  });
  int port = fx.start();
  std::string url = fmt::format("http://www.guarded-news.test:{}/a", port);
  test::TestClock clock;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      if (fetch_with_host_guard(*guard_client(), url, clock, k_guarded)) {
        ++ok;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(ok.load(), 3);
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(max_in_flight.load(), 1);
  EXPECT_EQ(clock.sleeps(), (Sleeps{10s, 10s, 10s}));  // each request after its own pause
}

TEST(HostGuard, LookAlikeAndOtherHostsAreFetchedOnceUnguarded) {
  test::FixtureServer fx;
  // A lone 429 that repeats: a guarded host would be asked again, so one call and no sleeps show
  // that the guard was not applied.
  Script script{{{429, ""}}};
  serve_script(fx, script);
  fx.server().Get(
      "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  int port = fx.start();
  test::TestClock clock;

  // Ends with the guarded domain's text, yet its registered domain differs.
  std::string look_alike = fmt::format("http://notguarded-news.test:{}/a", port);
  auto held = host_semaphore(k_guarded)->acquire();  // a guarded fetch elsewhere would block
  auto r = fetch_with_host_guard(*guard_client(), look_alike, clock, k_guarded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "HTTP 429 Too Many Requests for " + look_alike);
  EXPECT_EQ(script.calls.load(), 1);
  EXPECT_TRUE(clock.sleeps().empty());

  auto plain = fetch_with_host_guard(*guard_client(), fx.url("/ok"), clock, k_guarded);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->body, "fine");
  EXPECT_TRUE(clock.sleeps().empty());

  // The permit is still held here, so an unreadable URL must fail without waiting for it.
  auto bad = fetch_with_host_guard(*guard_client(), "not a url", clock, k_guarded);
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace vt::net
