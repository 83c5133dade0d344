/*
 * Runs the user-timeline ingest against a scripted X API, a test database and a test clock, then
 * compares the printed lines, the logged requests, the recorded sleeps and the stored rows. A run
 * looks up the user's id unless it is cached, requests the timeline from the stored checkpoint on,
 * stores the posts and moves the checkpoint. Most tests script the answers first, call run, and
 * then read the checkpoint to see whether progress was kept. The last test calls the wait
 * calculation directly, with no server.
 */
#include "engine/twitter/timeline.hpp"
#include "tests/twitter/x_fixture.hpp"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

using namespace std::chrono_literals;
using twitter::TimelineTask;

constexpr const char* k_alice_id = "1111";
constexpr const char* k_timeline = "/2/users/1111/tweets";
constexpr const char* k_lookup = "/2/users/by/username/alice";

// The retweets and replies flags mean "leave out": with both true the request carries
// exclude=retweets,replies. Calling run again on the same fixture keeps the database and the place
// in the script, which is how the tests model a later run.
struct TimelineFixture : XFixture {
  std::pair<std::string, std::string> run(const std::string& user = "alice", bool retweets = true,
                                          bool replies = true, uint64_t max_results = 5,
                                          std::chrono::milliseconds timeout = 5s) {
    return captured([&] {
      twitter::ingest_twitter_users(
          TimelineTask{base(max_results, timeout), user, retweets, replies, permit()});
    });
  }
  // Gives "<no row>" when no checkpoint was saved, which differs from a saved empty one.
  std::string checkpoint() {
    return text("SELECT since_id FROM twitter_checkpoints WHERE label='twitter:@alice'");
  }
  std::vector<int64_t> sleeps_s() const {
    std::vector<int64_t> out;
    for (auto d : clock.sleeps()) {
      out.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    }
    return out;
  }
};

TEST(TwitterTimeline, ResolvesOnceStoresPostsAndResumesFromTheCheckpoint) {
  TimelineFixture f;
  f.api.set_user("alice", k_alice_id);
  // The second answer repeats post 502, so the next run has to recognise a post it already holds.
  f.api.set_timeline(k_alice_id,
                     {XAnswer{200, posts_body({{"502", "beacon 45.9.148.3"}, {"501", "older"}})},
                      XAnswer{200, posts_body({{"503", "newest"}, {"502", "beacon 45.9.148.3"}})}});
  auto [out, err] = f.run();
  EXPECT_EQ(out, "[+] Twitter @alice: 2 tweets stored\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(f.text("SELECT user_id FROM twitter_users WHERE username='alice'"), k_alice_id);
  EXPECT_EQ(f.checkpoint(), "502");
  // first_seen_at is the test clock's time, 1 700 000 000 s, and not the created_at of the posts,
  // which lies in 2025.
  EXPECT_EQ(f.text("SELECT group_concat(source || ' ' || title || ' ' || first_seen_at, ';') FROM items"),
            "twitter:@alice beacon 45.9.148.3 2023-11-14T22:13:20+00:00;"
            "twitter:@alice older 2023-11-14T22:13:20+00:00");
  EXPECT_EQ(f.text("SELECT value FROM iocs"), "45.9.148.3");

  std::tie(out, err) = f.run();
  // Two posts arrived but only 503 is new; the count covers newly stored posts, not received ones.
  EXPECT_EQ(out, "[+] Twitter @alice: 1 tweets stored\n");
  EXPECT_EQ(f.api.requests_to(k_lookup).size(), 1u);  // the cached id served the second run
  auto calls = f.api.requests_to(k_timeline);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target,
            "/2/users/1111/tweets?max_results=5&tweet.fields=created_at%2Cauthor_id%2Clang"
            "&exclude=retweets%2Creplies");
  // The checkpoint left by the first run, the newest id of its answer, becomes the lower bound of
  // this request.
  EXPECT_EQ(calls[1].param("since_id"), "502");
  EXPECT_EQ(calls[1].authorization, std::string("Bearer ") + k_token);
  EXPECT_EQ(f.checkpoint(), "503");
  EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 3);

  // Without the cache row the name is resolved again.
  ASSERT_TRUE(f.tdb.db().exec("DELETE FROM twitter_users"));
  (void)f.run();
  EXPECT_EQ(f.api.requests_to(k_lookup).size(), 2u);
}

TEST(TwitterTimeline, QueryParameters) {
  struct Case {
    bool retweets, replies;
    uint64_t max_results;
    const char* checkpoint;  // nullptr: none stored
    std::string query;
  };
  const std::string fields = "&tweet.fields=created_at%2Cauthor_id%2Clang";
  // The page size is brought into 5 to 100: 0 and 4 become 5, 101 and 300 become 100, and 42
  // stays. A checkpoint goes into the query only if it has no character other than digits, so
  // "12a" and "1 OR 1" are left out while an empty one is sent as since_id= with no value.
  const Case cases[] = {
      {true, true, 0, nullptr, "max_results=5" + fields + "&exclude=retweets%2Creplies"},
      {false, true, 4, nullptr, "max_results=5" + fields + "&exclude=replies"},
      {true, false, 101, nullptr, "max_results=100" + fields + "&exclude=retweets"},
      {false, false, 255, "77", "max_results=100" + fields + "&since_id=77"},
      {false, false, 300, "", "max_results=100" + fields + "&since_id="},
      {false, false, 42, "12a", "max_results=42" + fields},
      {false, false, 42, "1 OR 1", "max_results=42" + fields},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // A new fixture for each case keeps a cached id or checkpoint from reaching the next one.
    TimelineFixture f;
    f.api.set_user("alice", k_alice_id);
    f.api.set_timeline(k_alice_id, {XAnswer{200, R"({"meta":{"result_count":0}})"}});
    if (c.checkpoint) {
      ASSERT_TRUE(twitter::save_twitter_since_id(f.tdb.db(), "twitter:@alice", c.checkpoint));
    }
    auto [out, err] = f.run("alice", c.retweets, c.replies, c.max_results);
    EXPECT_EQ(out, "[+] Twitter @alice: 0 tweets stored\n");
    auto calls = f.api.requests_to(k_timeline);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, std::string(k_timeline) + "?" + c.query);
    // An answer without newest_id leaves the checkpoint alone.
    EXPECT_EQ(f.checkpoint(), c.checkpoint ? c.checkpoint : "<no row>");
  }
}

TEST(TwitterTimeline, NamesAndIdsStayInsideTheirPathSegment) {
  TimelineFixture f;
  // The mock finds its answer by the decoded path, so the key is written with the plain
  // characters, while the target logged below shows what was really sent. The id in the answer
  // holds slashes and a question mark too, because it also ends up in a path.
  f.api.set("/2/users/by/username/a/b?c#d",
            XAnswer{200, user_body("../../tweets/search/recent?query=x", "a")});
  auto [out, err] = f.run("a/b?c#d");
  auto log = f.api.requests();
  // No timeline is scripted for this id, so the second request gets a 404 from the mock; only the
  // two targets matter here.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/2/users/by/username/a%2Fb%3Fc%23d");
  EXPECT_TRUE(log[1].target.starts_with("/2/users/..%2F..%2Ftweets%2Fsearch%2Frecent%3Fquery%3Dx/tweets?"))
      << log[1].target;
}

// With a readable reset time the wait is reset minus now plus 2 s, held between 5 and 900:
// 1700000060 gives 60 + 2 = 62, while a reset at this very second gives 2, raised to 5. Without
// one the wait doubles from 2 s. "soon" and "-1" do not read as unsigned numbers, so they take the
// doubling path like a missing header.
TEST(TwitterTimeline, RateLimitsAreWaitedOutOnTheClock) {
  struct Case {
    const char* name;
    std::vector<XAnswer> answers;
    std::vector<int64_t> sleeps;
    std::string err;
  };
  auto limited = [](std::vector<std::pair<std::string, std::string>> headers) {
    return XAnswer{429, problem_body(429, "Too Many Requests", "Too Many Requests"), std::move(headers)};
  };
  const XAnswer ok{200, posts_body({{"9", "after the wait"}})};
  // The test clock stands at 1 700 000 000 s.
  const Case cases[] = {
      {"reset ahead",
       {limited({{"x-rate-limit-reset", "1700000060"}}), ok},
       {62},
       "[twitter] 429 \u2014 sleeping 62s\n"},
      {"reset with a plus",
       {limited({{"x-rate-limit-reset", "+1700000010"}}), ok},
       {12},
       "[twitter] 429 \u2014 sleeping 12s\n"},
      {"reset already past",
       {limited({{"x-rate-limit-reset", "1699999000"}}), ok},
       {5},
       "[twitter] 429 \u2014 sleeping 5s\n"},
      {"reset now",
       {limited({{"x-rate-limit-reset", "1700000000"}}), ok},
       {5},
       "[twitter] 429 \u2014 sleeping 5s\n"},
      {"reset far ahead is capped",
       {limited({{"x-rate-limit-reset", "1800000000"}}), ok},
       {900},
       "[twitter] 429 \u2014 sleeping 900s\n"},
      {"no header",
       {limited({}), limited({{"x-rate-limit-reset", "soon"}}), limited({{"x-rate-limit-reset", "-1"}}), ok},
       {2, 4, 8},
       "[twitter] 429 \u2014 backoff 2s\n[twitter] 429 \u2014 backoff 4s\n[twitter] 429 \u2014 backoff 8s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineFixture f;
    f.api.set_user("alice", k_alice_id);
    f.api.set_timeline(k_alice_id, c.answers);
    auto [out, err] = f.run();
    // The waits are compared as recorded by the test clock, so a 900 s case does not hold up the
    // test.
    EXPECT_EQ(f.sleeps_s(), c.sleeps);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(out, "[+] Twitter @alice: 1 tweets stored\n");
    EXPECT_EQ(f.checkpoint(), "9");
  }
}

TEST(TwitterTimeline, RateLimitPassesAreBounded) {
  TimelineFixture f;
  f.api.set_user("alice", k_alice_id);
  // A single scripted answer repeats for as long as it is asked for, so only the task's own limit
  // can end this run.
  f.api.set_timeline(k_alice_id, {XAnswer{429, "{}", {}}});
  auto [out, err] = f.run();
  EXPECT_EQ(out, "");
  EXPECT_EQ(f.sleeps_s(), (std::vector<int64_t>{2, 4, 8, 16, 32}));
  // Five waits lie between six requests; the sixth 429 ends the task without another sleep.
  EXPECT_EQ(f.api.requests_to(k_timeline).size(), 6u);
  EXPECT_TRUE(err.ends_with(
      "[twitter] alice: Twitter HTTP 429 Too Many Requests: still rate limited after 5 waits\n"))
      << err;
}

TEST(TwitterTimeline, TransferFailuresAreRetriedFiveTimesAtMost) {
  TimelineFixture f;
  f.api.set_user("alice", k_alice_id);
  ASSERT_TRUE(twitter::save_twitter_since_id(f.tdb.db(), "twitter:@alice", "40"));
  // Three 429 answers use up three of the five attempts; the slow answers then time out.
  const XAnswer slow{200, posts_body({{"41", "late"}}), {}, 700ms};
  // The 700 ms delay exceeds the 150 ms timeout given to run below, so the fourth and fifth
  // requests both fail in transfer.
  f.api.set_timeline(k_alice_id, {XAnswer{429, "{}"}, XAnswer{429, "{}"}, XAnswer{429, "{}"}, slow});
  auto [out, err] = f.run("alice", true, true, 5, 150ms);
  EXPECT_EQ(out, "");
  // The waits of 2, 4 and 8 s follow the 429 answers and 16 s follows the first timeout, so both
  // kinds of failure share one count. The fifth attempt fails with no wait after it.
  EXPECT_EQ(f.sleeps_s(), (std::vector<int64_t>{2, 4, 8, 16}));
  // The mock logs a request before it delays the answer, so requests that time out are counted as
  // well.
  EXPECT_EQ(f.api.requests_to(k_timeline).size(), 5u);
  EXPECT_NE(err.find("[twitter] error: error sending request for url (" + f.api.base() + k_timeline),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" \u2014 retry 16s\n[twitter] alice: error sending request for url ("),
            std::string::npos)
      << err;
  EXPECT_EQ(f.checkpoint(), "40");
  EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 0);
}

TEST(TwitterTimeline, AnOversizedAnswerFailsLikeATransferAndKeepsWhatIsStored) {
  TimelineFixture f;
  f.api.set_user("alice", k_alice_id);
  // Leading spaces are legal in JSON, so the second body can fail only for its size: 9 MiB is
  // 9437184 bytes, over the limit of 8388608. As the last answer it repeats for every retry.
  f.api.set_timeline(k_alice_id, {XAnswer{200, posts_body({{"40", "kept"}})},
                                  XAnswer{200, std::string(9 * 1024 * 1024, ' ') + "{}"}});
  (void)f.run();
  auto [out, err] = f.run();
  EXPECT_EQ(out, "");
  EXPECT_EQ(f.sleeps_s(), (std::vector<int64_t>{2, 4, 8, 16}));
  // The failure message prints only the start of the error text to keep it short.
  EXPECT_TRUE(err.ends_with(" exceeds the limit of 8388608 bytes\n")) << err.substr(0, 2000);
  EXPECT_NE(err.find("[twitter] alice: response body for url ("), std::string::npos);
  EXPECT_EQ(f.checkpoint(), "40");
  EXPECT_EQ(f.text("SELECT group_concat(title) FROM items"), "kept");
}

TEST(TwitterTimeline, RefusalsAndMalformedAnswersEndTheTaskAndKeepTheCheckpoint) {
  struct Case {
    const char* name;
    XAnswer answer;
    std::string err;
  };
  const std::string unauthorized = problem_body(401, "Unauthorized", "Unauthorized");
  const std::string forbidden = problem_body(403, "client-not-enrolled", "needs a project");
  // A refusal's body is quoted in the message, with the token replaced by [token] when the body
  // repeats it. The "data not a list" answer carries newest_id 41 on purpose: the checkpoint must
  // stay at 40 although a newer id is there to read.
  const Case cases[] = {
      {"401",
       {401, unauthorized},
       "[twitter] alice: Twitter 401 Unauthorized \u2013 token/app lacks access. " + unauthorized + "\n"},
      {"403",
       {403, forbidden},
       "[twitter] alice: Twitter 403 Forbidden \u2013 plan/permissions block endpoint. " + forbidden + "\n"},
      {"500", {500, "oops"}, "[twitter] alice: Twitter HTTP 500 Internal Server Error: oops\n"},
      {"401 that repeats the token",
       {401, std::string("bad token ") + k_token},
       "[twitter] alice: Twitter 401 Unauthorized \u2013 token/app lacks access. bad token [token]\n"},
      {"data not a list",
       {200, R"({"data":{"id":"41","text":"x"},"meta":{"newest_id":"41"}})"},
       "[twitter] alice json: `data` is not a list\n"},
      {"not JSON",
       {200, "<html>"},
       "[twitter] alice json: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineFixture f;
    f.api.set_user("alice", k_alice_id);
    f.api.set_timeline(k_alice_id, {c.answer});
    ASSERT_TRUE(twitter::save_twitter_since_id(f.tdb.db(), "twitter:@alice", "40"));
    auto [out, err] = f.run();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
    // One request and no sleep show that these answers are final, unlike a 429 or a failed
    // transfer.
    EXPECT_EQ(f.api.requests_to(k_timeline).size(), 1u);
    EXPECT_TRUE(f.clock.sleeps().empty());
    EXPECT_EQ(f.checkpoint(), "40");
  }
}

TEST(TwitterTimeline, UserLookupFailures) {
  struct Case {
    const char* name;
    XAnswer answer;
    std::string err;
  };
  const std::string not_found =
      R"({"errors":[{"value":"alice","detail":"Could not find user with username: [alice].","title":"Not Found Error"}]})";
  // The first case is a 200 answer that has errors but no data, so success is judged by the id and
  // not by the status alone.
  const Case cases[] = {
      {"no id", {200, not_found}, "[twitter] alice: no id in response\n"},
      {"refused",
       {401, "{\"title\":\"Unauthorized\"}"},
       "[twitter] alice: resolve id failed 401 Unauthorized {\"title\":\"Unauthorized\"}\n"},
      {"not JSON",
       {200, "id=1"},
       "[twitter] alice json: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: 'i'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineFixture f;
    f.api.set(k_lookup, c.answer);
    auto [out, err] = f.run();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(f.api.requests().size(), 1u);  // no retry, no timeline request
    // A failed lookup caches nothing, so a later run asks for the name again.
    EXPECT_EQ(f.text("SELECT COUNT(*) FROM twitter_users"), "0");
  }
}

TEST(TwitterTimeline, ACheckpointMovesOnlyWhenEveryPostIsStored) {
  TimelineFixture f;
  f.api.set_user("alice", k_alice_id);
  // The trigger refuses only the post whose URL ends in /72, so one insert fails between two that
  // succeed.
  ASSERT_TRUE(
      f.tdb.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.item_url LIKE '%/72' "
                      "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
  f.api.set_timeline(k_alice_id, {XAnswer{200, posts_body({{"73", "c"}, {"72", "b"}, {"71", "a"}})}});
  ASSERT_TRUE(twitter::save_twitter_since_id(f.tdb.db(), "twitter:@alice", "70"));
  auto [out, err] = f.run();
  EXPECT_EQ(out, "[+] Twitter @alice: 2 tweets stored\n");
  EXPECT_EQ(err, "[!] Twitter twitter:@alice: post 72 not stored: database is locked\n");
  // Moving to 73 here would lose post 72 for good, since the next request would ask only for posts
  // after 73.
  EXPECT_EQ(f.checkpoint(), "70");

  // The next run gets the same posts again: the missing one is stored, the others are skipped.
  ASSERT_TRUE(f.tdb.db().exec("DROP TRIGGER refuse"));
  std::tie(out, err) = f.run();
  EXPECT_EQ(out, "[+] Twitter @alice: 1 tweets stored\n");
  EXPECT_EQ(f.api.requests_to(k_timeline).back().param("since_id"), "70");
  EXPECT_EQ(f.checkpoint(), "73");
  EXPECT_EQ(f.tdb.scalar("SELECT COUNT(*) FROM items"), 3);
}

TEST(TwitterTimeline, UnusableDatabaseEndsTheTaskBeforeAnyRequest) {
  TimelineFixture f;
  // SQLite can create a database file but not the folder above it, so opening this path fails.
  twitter::XTaskBase x = f.base();
  x.db_path = (f.tdb.dir().path() / "missing" / "ti.db").string();
  auto [out, err] = captured([&] {
    twitter::ingest_twitter_users(TimelineTask{x, "alice", true, true, f.permit()});
  });
  EXPECT_EQ(err, "[twitter] db open err: unable to open database file\n");
  // The database is opened before the name is looked up, so not even the lookup request goes out.
  EXPECT_TRUE(f.api.requests().empty());
}

TEST(TwitterTimeline, RateLimitWaitRule) {
  using twitter::rate_limit_wait;
  // The arguments are the reset header, the current time in seconds and the attempt number:
  // 1700000030 - 1700000000 + 2 = 32.
  EXPECT_EQ(rate_limit_wait("1700000030", 1'700'000'000, 1).seconds, 32);
  // The largest unsigned 64-bit number still reads as a reset time and is capped at 900; one more
  // no longer fits, and the attempt number decides instead.
  EXPECT_EQ(rate_limit_wait("18446744073709551615", 1'700'000'000, 1).seconds, 900);
  EXPECT_EQ(rate_limit_wait("18446744073709551616", 1'700'000'000, 1).seconds, 2);  // not a u64: back-off
  EXPECT_EQ(rate_limit_wait(std::nullopt, 0, 6).seconds, 64);
  // Doubling stops at 64 s, which attempt 6 reaches; attempt 40 gives the same instead of 2 to the
  // power of 40.
  EXPECT_EQ(rate_limit_wait(std::nullopt, 0, 40).seconds, 64);
  EXPECT_EQ(rate_limit_wait("", 0, 1).seconds, 2);
  EXPECT_EQ(rate_limit_wait("+", 0, 1).seconds, 2);
}

}  // namespace
}  // namespace vt::test
