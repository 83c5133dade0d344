/*
 * Runs the search and users arms in-process against a mock X API and a temporary database, and
 * checks the requests sent, the lines printed and the rows stored. A test writes a settings file,
 * fills in the arm's arguments, calls the arm inside captured(), then reads the mock's recorded
 * requests. Many cases turn on which source wins when the settings file, the command line and the
 * environment disagree. TWITTER_BEARER belongs to the whole process, so a test that depends on it
 * must set or clear it first.
 */
#include "engine/twitter/twitter_arms.hpp"
#include "tests/twitter/x_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

// Tests make this as a local object, which lets a loop give every case its own mock and database.
struct ArmFixture : XFixture {
  twitter::TwitterRun run_values() { return {tdb.path(), api.base(), clock}; }
  // Each call writes the same file name, so a test needing a second settings file at the same time
  // has to write it under another name.
  std::string settings(const std::string& yaml) { return tdb.dir().write("twitter.yaml", yaml).string(); }

  // These stand for the command line's values, which show through where the settings file has
  // none. Concurrency 1 keeps the request order predictable for comparisons.
  cli::IngestTwitter search_args(const std::string& file) {
    return {
        .twitter = file, .bearer = k_token, .max_results = 50, .lang = "en", .concurrency = 1, .timeout = 5};
  }
  // Both exclusions start as true, so a false taken from the settings file is visible in the
  // request.
  cli::IngestTwitterUsers users_args(const std::string& file) {
    return {.twitter = file,
            .bearer = k_token,
            .max_results = 5,
            .exclude_retweets = true,
            .exclude_replies = true,
            .concurrency = 1,
            .timeout = 5};
  }
  // One text per search request, in the order the mock recorded them. A missing parameter appears
  // as "?", so it fails the comparison instead of being passed over.
  std::vector<std::string> searched() {
    std::vector<std::string> out;
    for (const auto& r : api.requests_to(XApiMock::k_search)) {
      out.push_back(r.param("query").value_or("?") + " n=" + r.param("max_results").value_or("?"));
    }
    return out;
  }
};

TEST(TwitterArms, SearchArmRunsOneQueryPerEntryInFileOrder) {
  ArmFixture f;
  // The fallback for queries without an answer of their own; here "##dup lang:de" gets it and is
  // reported as no data.
  f.api.set(XApiMock::k_search, XAnswer{200, posts_body({})});
  f.api.set_search("#apt lang:de", XAnswer{200, posts_body({{"1", "apt post"}})});
  // Post 1 was already stored by the #apt query, so this one counts a single new post.
  f.api.set_search("from:vx lang:de", XAnswer{200, posts_body({{"1", "apt post"}, {"2", "vx post"}})});
  // The number 7 is skipped because it is not a string, and '#dup' gets a second # since the sign
  // is added without looking for one. The 300 is lowered to 100.
  auto args =
      f.search_args(f.settings("hashtags: [apt, 7, '#dup']\naccounts: [vx]\nlang: de\nmax_results: 300\n"));
  // Differs from the file's de, so the queries show that the file's language wins.
  args.lang = "fr";
  // Declared outside the lambda because captured() returns just the printed text.
  Result<void> r = ok();
  auto [out, err] = captured([&] { r = twitter::cmd_ingest_twitter(args, f.run_values()); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(f.searched(),
            (std::vector<std::string>{"#apt lang:de n=100", "##dup lang:de n=100", "from:vx lang:de n=100"}));
  EXPECT_EQ(out,
            "[+] Twitter twitter:#apt: 1 tweets stored\n"
            "[+] Twitter twitter:@vx: 1 tweets stored\n");
  EXPECT_EQ(err, "[!] Twitter twitter:##dup: no data\n");
  EXPECT_EQ(f.text("SELECT group_concat(source, ',') FROM (SELECT source FROM items ORDER BY id)"),
            "twitter:#apt,twitter:@vx");
}

TEST(TwitterArms, MaxResultsFromTheFileOrTheCommandLine) {
  // A number in the file is brought into the range 10 to 100: 3 becomes 10 and 256 becomes 100. A
  // quoted '20' is a string and -1 is negative, so both fall back to the command line's 50.
  const std::pair<const char*, const char*> cases[] = {
      {"max_results: 20\n", "20"}, {"max_results: '20'\n", "50"}, {"max_results: 256\n", "100"},
      {"max_results: 3\n", "10"},  {"max_results: -1\n", "50"},
  };
  for (const auto& [yaml, sent] : cases) {
    SCOPED_TRACE(yaml);
    ArmFixture f;
    f.api.set(XApiMock::k_search, XAnswer{200, posts_body({})});
    auto args = f.search_args(f.settings(std::string("hashtags: [x]\n") + yaml));
    auto [out, err] = captured([&] { ASSERT_TRUE(twitter::cmd_ingest_twitter(args, f.run_values())); });
    EXPECT_EQ(f.searched(), (std::vector<std::string>{std::string("#x lang:en n=") + sent}));
  }
}

TEST(TwitterArms, TokenPrecedence) {
  struct Case {
    const char* name;
    std::optional<std::string> cli;
    const char* yaml;
    std::optional<std::string> env;
    std::optional<std::string> sent;  // the Authorization header; nothing: no request
  };
  // In the third case bearer: 12345 is a YAML number, not a string, so the file gives no token and
  // the environment is asked.
  const Case cases[] = {
      {"command line wins", "cli-token-0001", "bearer: file-token-0001\n", "env-token-0001",
       "Bearer cli-token-0001"},
      {"then the file", std::nullopt, "bearer: file-token-0001\n", "env-token-0001",
       "Bearer file-token-0001"},
      {"then the environment", std::nullopt, "bearer: 12345\n", "env-token-0001", "Bearer env-token-0001"},
      {"an empty environment value counts", std::nullopt, "", "", "Bearer"},  // the server trims the blank
      {"none", std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArmFixture f;
    f.api.set(XApiMock::k_search, XAnswer{200, posts_body({})});
    // Set or cleared for every case, since the value from the case before would otherwise still be
    // there.
    if (c.env) {
      ::setenv("TWITTER_BEARER", c.env->c_str(), 1);
    } else {
      ::unsetenv("TWITTER_BEARER");
    }
    auto args = f.search_args(f.settings(std::string("hashtags: [x]\n") + c.yaml));
    // Replaces the token search_args() filled in; nullopt stands for no option on the command
    // line.
    args.bearer = c.cli;
    Result<void> r = ok();
    auto [out, err] = captured([&] { r = twitter::cmd_ingest_twitter(args, f.run_values()); });
    auto calls = f.api.requests();
    if (c.sent) {
      ASSERT_TRUE(r) << r.error().message();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].authorization, *c.sent);
    } else {
      // Without a token the arm must fail before it contacts the API.
      ASSERT_FALSE(r);
      EXPECT_EQ(format_error_report(r.error()), "Error: Twitter Bearer token not provided\n");
      EXPECT_TRUE(calls.empty());
    }
  }
  ::unsetenv("TWITTER_BEARER");
}

TEST(TwitterArms, StartFailuresEndBothArmsBeforeAnyRequest) {
  ArmFixture f;
  ::unsetenv("TWITTER_BEARER");
  const std::string empty = f.settings("{}\n");
  const std::string broken = f.tdb.dir().write("broken.yaml", "users: [a\n").string();
  const std::string missing = f.tdb.dir().file("missing.yaml").string();

  auto search = f.search_args(empty);
  search.bearer.reset();
  auto users = f.users_args(empty);
  users.bearer.reset();
  EXPECT_EQ(twitter::cmd_ingest_twitter(search, f.run_values()).error().message(),
            "Twitter Bearer token not provided");
  EXPECT_EQ(twitter::cmd_ingest_twitter_users(users, f.run_values()).error().message(),
            "Twitter Bearer token not provided");
  // The token is still missing here, yet the error is about the file: the settings are read before
  // a token is demanded. The same holds for the missing file below.
  users.twitter = broken;
  EXPECT_EQ(twitter::cmd_ingest_twitter_users(users, f.run_values()).error().kind(), ErrorKind::parse);
  search.twitter = missing;
  EXPECT_EQ(twitter::cmd_ingest_twitter(search, f.run_values()).error().kind(), ErrorKind::not_found);

  // With a token and nothing to do, both end at once.
  search = f.search_args(empty);
  users = f.users_args(empty);
  auto [out, err] = captured([&] {
    EXPECT_TRUE(twitter::cmd_ingest_twitter(search, f.run_values()));
    EXPECT_TRUE(twitter::cmd_ingest_twitter_users(users, f.run_values()));
  });
  EXPECT_EQ(out + err, "");
  // Covers the whole test, the failed starts included, as they share this mock.
  EXPECT_TRUE(f.api.requests().empty());
}

TEST(TwitterArms, ConcurrencyBoundsTheLiveTasks) {
  for (size_t concurrency : {size_t{0}, size_t{1}, size_t{2}}) {
    SCOPED_TRACE(concurrency);
    ArmFixture f;
    // The 60 ms on each answer gives requests time to overlap, so the peak can show how many ran
    // at once.
    f.api.set(XApiMock::k_search, XAnswer{200, posts_body({}), {}, 60ms});
    auto args = f.search_args(f.settings("hashtags: [a, b, c, d, e]\n"));
    args.concurrency = concurrency;
    auto [out, err] = captured([&] { ASSERT_TRUE(twitter::cmd_ingest_twitter(args, f.run_values())); });
    EXPECT_EQ(f.api.requests().size(), 5u);
    // The peak is compared exactly, so a limit of 2 must also be reached, not just respected. A
    // concurrency of 0 behaves as 1.
    EXPECT_EQ(f.api.peak_parallel(), concurrency == 2 ? 2 : 1);
  }
}

TEST(TwitterArms, UsersArmTakesTheFlagsFromTheFileFirst) {
  struct Case {
    const char* yaml;
    std::optional<std::string> exclude;
  };
  // A quoted 'false' is a string and leaves the command line's true in place, while an unquoted
  // False is a YAML boolean, so the last case excludes retweets alone. With both flags false the
  // parameter is left out.
  const Case cases[] = {
      {"", "retweets,replies"},
      {"exclude_retweets: false\n", "replies"},
      {"exclude_retweets: false\nexclude_replies: false\n", std::nullopt},
      {"exclude_retweets: 'false'\nexclude_replies: False\n", "retweets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    ArmFixture f;
    f.api.set_user("alice", "1");
    f.api.set_user("bob", "2");
    f.api.set_timeline("1", {XAnswer{200, posts_body({{"10", "a"}})}});
    f.api.set_timeline("2", {XAnswer{200, posts_body({{"20", "b"}})}});
    // The entry 3 is no string and is skipped; the max_results of 0 is sent as 5.
    auto args = f.users_args(f.settings(std::string("users: [alice, 3, bob]\nmax_results: 0\n") + c.yaml));
    args.concurrency = 2;
    auto [out, err] = captured([&] { ASSERT_TRUE(twitter::cmd_ingest_twitter_users(args, f.run_values())); });
    // Two tasks run at once and may finish in either order, so each line is searched for on its
    // own.
    EXPECT_NE(out.find("[+] Twitter @alice: 1 tweets stored\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[+] Twitter @bob: 1 tweets stored\n"), std::string::npos) << out;
    for (const char* path : {"/2/users/1/tweets", "/2/users/2/tweets"}) {
      auto calls = f.api.requests_to(path);
      ASSERT_EQ(calls.size(), 1u) << path;
      EXPECT_EQ(calls[0].param("exclude"), c.exclude);
      EXPECT_EQ(calls[0].param("max_results"), "5");
    }
    // Each user's checkpoint holds the id of the post just fetched. Sorting by label makes the
    // text independent of which task finished first.
    EXPECT_EQ(f.text("SELECT group_concat(label || '=' || since_id, ',') FROM "
                     "(SELECT label, since_id FROM twitter_checkpoints ORDER BY label)"),
              "twitter:@alice=10,twitter:@bob=20");
  }
}

}  // namespace
}  // namespace vt::test
