// The two X commands as a user runs them: the built program against a loopback X API.
#include "shared/db.hpp"
#include "tests/cli_binary/workspace.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/twitter/x_api_mock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace vt::test {
namespace {

constexpr const char* k_token = "AAAAcli-bearer-token-0123456789";

// A working folder with the start-up files; the database named by --db is "x.db" in it.
struct XWorkspace {
  TempDir dir;
  XApiMock api;

  XWorkspace() { write_startup_files(dir); }
  // emplace leaves existing entries alone, so what a test passes in env wins over these defaults,
  // including a nullopt for the token. The environment names startup.db while --db names x.db,
  // which lets a test see which of the two was written.
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("VORNE_X_API_BASE", api.base());
    env.emplace("TWITTER_BEARER", k_token);
    env.emplace("VORNE_TI_DB", (dir.path() / "startup.db").string());
    std::vector<std::string> full = {"--db", "x.db"};
    full.insert(full.end(), args.begin(), args.end());
    return run_program(vorne_ti_path(), full, RunOptions{std::move(env), dir.path()});
  }
  std::string text(const std::string& file, const std::string& sql) const {
    // Opens the file anew after the program has ended, so it sees only what was really written to
    // disk. An SQL error comes back as text in angle brackets and shows up in the failed
    // comparison.
    auto conn = db::Database::open(dir.file(file).string());
    auto st = conn->prepare(sql);
    if (!st) {
      return "<" + st.error().message() + ">";
    }
    auto row = st->step();
    return row && *row ? st->get_text(0) : "<no row>";
  }
};

// The lines of a run that the X commands print, without the start-up's own.
std::string x_lines(const std::string& text) {
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A message with another prefix is dropped here and goes unnoticed by the comparisons, so a
    // new prefix in the commands has to be added to this list.
    if (line.starts_with("[+] Twitter") || line.starts_with("[!] Twitter") || line.starts_with("[twitter]") ||
        line.starts_with("Error:")) {
      kept += line + "\n";
    }
  }
  return kept;
}

TEST(TwitterCli, UserTimelinesAreStoredInTheDbOfTheCommandLineAndResumed) {
  XWorkspace ws;
  // The file is found in the working folder without a --twitter option. Only exclude_replies is
  // given, so the exclude=retweets expected below also shows that retweets are left out by
  // default.
  ws.dir.write("twitter.yaml", "users: [alice]\nexclude_replies: false\n");
  ws.api.set_user("alice", "1111");
  ws.api.set_timeline("1111", {XAnswer{200, posts_body({{"502", "C2 185.220.101.4\nmore"}, {"501", "older"}})},
                               XAnswer{200, R"({"meta":{"result_count":0}})"}});
  RunResult r = ws.run({"ingest-twitter-users"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(x_lines(r.out), "[+] Twitter @alice: 2 tweets stored\n");
  EXPECT_EQ(x_lines(r.err), "");
  // The first post has two lines, and its title ends at the line break: "more" is not part of it.
  EXPECT_EQ(ws.text("x.db", "SELECT group_concat(title, '|') FROM items"), "C2 185.220.101.4|older");
  EXPECT_EQ(ws.text("x.db", "SELECT value FROM iocs"), "185.220.101.4");
  EXPECT_EQ(ws.text("x.db", "SELECT user_id FROM twitter_users WHERE username='alice'"), "1111");
  EXPECT_EQ(ws.text("x.db", "SELECT since_id FROM twitter_checkpoints"), "502");
  // The answer "0" needs an items table, so startup.db was set up too, but the posts went only to
  // the database named by --db.
  EXPECT_EQ(ws.text("startup.db", "SELECT COUNT(*) FROM items"), "0");

  // This is a new process, so the cached user id and the checkpoint 502 can reach it only through
  // x.db.
  r = ws.run({"ingest-twitter-users"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(x_lines(r.out), "[+] Twitter @alice: 0 tweets stored\n");
  auto calls = ws.api.requests_to("/2/users/1111/tweets");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].param("since_id"), std::nullopt);
  EXPECT_EQ(calls[1].param("since_id"), "502");
  EXPECT_EQ(calls[1].param("exclude"), "retweets");
  EXPECT_EQ(calls[1].authorization, std::string("Bearer ") + k_token);
  // The token belongs in the Authorization header alone: it must not show in the request target
  // here, nor in the program's output below.
  EXPECT_EQ(calls[1].target.find(k_token), std::string::npos);
  EXPECT_EQ(ws.api.requests_to("/2/users/by/username/alice").size(), 1u);
  EXPECT_EQ((r.out + r.err).find(k_token), std::string::npos);
}

TEST(TwitterCli, SearchStoresPostsAndReportsEachQuery) {
  XWorkspace ws;
  ws.dir.write("twitter.yaml", "hashtags: [apt]\naccounts: [gone]\n");
  // The key is the full query as sent, so these answers are served only if --lang it was turned
  // into lang:it; another query would get the mock's 404.
  ws.api.set_search("#apt lang:it", XAnswer{200, posts_body({{"7", "sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709"}})});
  ws.api.set_search("from:gone lang:it", XAnswer{401, problem_body(401, "Unauthorized", "Unauthorized")});
  RunResult r = ws.run({"ingest-twitter", "--lang", "it", "--concurrency", "1"});
  // One refused query is reported on standard error but does not fail the command, and the other
  // query's posts are kept.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(x_lines(r.out), "[+] Twitter twitter:#apt: 1 tweets stored\n");
  EXPECT_EQ(x_lines(r.err), "[!] Twitter twitter:@gone: HTTP 401 Unauthorized\n");
  EXPECT_EQ(ws.text("x.db", "SELECT type || ' ' || value FROM iocs"), "sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(TwitterCli, WithoutATokenBothCommandsFail) {
  XWorkspace ws;
  ws.dir.write("twitter.yaml", "hashtags: [apt]\nusers: [alice]\n");
  for (const char* command : {"ingest-twitter", "ingest-twitter-users"}) {
    SCOPED_TRACE(command);
    // The nullopt takes the place of the default token that run would add, and the settings file
    // names no bearer, so no source is left.
    RunResult r = ws.run({command}, {{"TWITTER_BEARER", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(x_lines(r.err), "Error: Twitter Bearer token not provided\n");
  }
  // Both commands stop before any request, although the file gives each of them something to
  // fetch.
  EXPECT_TRUE(ws.api.requests().empty());

  // The default token is back in this run, so the failure comes from the settings file that does
  // not exist: one named on the command line has to be there.
  RunResult missing = ws.run({"ingest-twitter", "--twitter", "nope.yaml"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error: "), std::string::npos);
}

}  // namespace
}  // namespace vt::test
