/*
 * Exercises what a run settles before its real work: reading .env text into pairs, finding the
 * nearest such file, copying its values into the environment, picking the database path, reading
 * the feed list and building the user agent. The database tests pass in a fake environment lookup,
 * while the load test changes the real variables and working directory of the process. Files are
 * written to temporary folders, so the searches start from a tree the test controls.
 */
#include "engine/app/startup.hpp"
#include "engine/app/dotenv.hpp"
#include "shared/paths.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt::app {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct DotenvCase {
  std::string text;
  Pairs expected;
};

// Quoting decides the escapes: in single quotes the backslash and the n stay two characters, in
// double quotes they become one line break. A # opens a note after a space, but inside a#b it is
// part of the value.
TEST(Dotenv, ParsesKeyValueLines) {
  const std::vector<DotenvCase> cases = {
      {"A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"# comment\n\n  A = 1  \r\nexport B=2", {{"A", "1"}, {"B", "2"}}},
      {"A=\nB=x=y", {{"A", ""}, {"B", "x=y"}}},
      {"A='lit $X \\n'\nB=\"q \\\"x\\\" \\n\"\n", {{"A", "lit $X \\n"}, {"B", "q \"x\" \n"}}},
      {"A=v # note\nB=\"v\" # note\nC=a#b", {{"A", "v"}, {"B", "v"}, {"C", "a#b"}}},
      // The first malformed line ends the reading; what came before stays.
      {"A=1\nnot a pair\nB=2", {{"A", "1"}}},
      {"A=1\n1BAD=2\nB=2", {{"A", "1"}}},
      {"A=1\nB=\"unterminated\nC=3", {{"A", "1"}}},
      {"A=1\nB=\"x\" junk\nC=3", {{"A", "1"}}},
  };
  for (const DotenvCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_dotenv(c.text), c.expected);
  }
}

TEST(Dotenv, FoundInTheFolderOrAnAncestor) {
  test::TempDir dir;
  fs::create_directories(dir.file("a/b/c"));
  // Nothing may be found yet, so no folder above the temporary one may hold a .env either.
  EXPECT_EQ(find_dotenv(dir.file("a/b/c")), std::nullopt);
  dir.write("a/.env", "X=1\n");
  EXPECT_EQ(find_dotenv(dir.file("a/b/c")), dir.file("a") / ".env");
  dir.write("a/b/.env", "X=2\n");
  EXPECT_EQ(find_dotenv(dir.file("a/b/c")), dir.file("a/b") / ".env");
}

TEST(Dotenv, LoadNeverOverridesASetVariable) {
  test::TempDir dir;
  dir.write(".env",
            "VT_TEST_DOTENV_NEW=from-file\nVT_TEST_DOTENV_SET=from-file\nVT_TEST_DOTENV_EMPTY=from-file\n");
  fs::create_directories(dir.file("sub"));
  setenv("VT_TEST_DOTENV_SET", "from-env", 1);
  // Set but empty still counts as set here, so the file must not fill it.
  setenv("VT_TEST_DOTENV_EMPTY", "", 1);
  unsetenv("VT_TEST_DOTENV_NEW");
  const fs::path before = fs::current_path();
  // load_dotenv takes no path; starting it in sub, one level below the file, shows that it
  // searches upwards from the working directory.
  fs::current_path(dir.file("sub"));
  load_dotenv();
  fs::current_path(before);
  EXPECT_STREQ(std::getenv("VT_TEST_DOTENV_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("VT_TEST_DOTENV_SET"), "from-env");
  EXPECT_STREQ(std::getenv("VT_TEST_DOTENV_EMPTY"), "");
}

cli::EnvLookup env_with(std::optional<std::string> db) {
  return [db](std::string_view name) -> std::optional<std::string> {
    return name == "VORNE_TI_DB" ? db : std::nullopt;
  };
}

TEST(DatabasePath, VariableThenOptionAgainstTheExecutable) {
  const fs::path exe_dir = *paths::executable_dir();
  cli::Cli cli;
  cli.db = "ti.db";
  auto p = database_path(cli, env_with(std::nullopt));
  ASSERT_TRUE(p);
  // A relative option is joined to the executable's folder, not to the working directory.
  EXPECT_EQ(p->path, exe_dir / "ti.db");
  EXPECT_EQ(p->text, (exe_dir / "ti.db").string());

  cli.db = "/abs/x.db";
  EXPECT_EQ(database_path(cli, env_with(std::nullopt))->path, fs::path("/abs/x.db"));
  // Taken unchanged: not made absolute.
  EXPECT_EQ(database_path(cli, env_with("rel/env.db"))->path, fs::path("rel/env.db"));
  EXPECT_EQ(database_path(cli, env_with("rel/env.db"))->text, "rel/env.db");
  // An empty variable would put the run in a throw-away database; it counts as unset.
  EXPECT_EQ(database_path(cli, env_with(""))->path, fs::path("/abs/x.db"));
}

TEST(FeedList, ReadFromTheOptionPathWithoutContext) {
  test::TempDir dir;
  cli::Cli cli;
  cli.feeds = dir.write("f.yaml", "feeds:\n  - https://a\n  - https://a\n").string();
  auto feeds = read_feed_list(cli);
  ASSERT_TRUE(feeds) << feeds.error().message();
  EXPECT_EQ(feeds->feeds, (std::vector<std::string>{"https://a", "https://a"}));

  cli.feeds = dir.file("none.yaml").string();
  feeds = read_feed_list(cli);
  ASSERT_FALSE(feeds);
  // The report carries the system error alone, without the path of none.yaml.
  EXPECT_EQ(format_error_report(feeds.error()), "Error: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace vt::app

namespace vt::app {
namespace {

TEST(StartUp, UserAgentNamesTheProgramAndItsMaker) {
  std::string ua = user_agent();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(ua.rfind("-VorneCTI/v1.4 (+", 0), 0u) << ua;
  EXPECT_EQ(ua.back(), ')');
  EXPECT_GT(ua.size(), std::string("-VorneCTI/v1.4 (+)").size());
}

}  // namespace
}  // namespace vt::app
