/*
 * Checks how YAML text turns into TwitterSettings, which source supplies the bearer token, and
 * what search queries hashtags and accounts produce. Text cases go through parse, while the file
 * test calls load_twitter_settings to see its errors directly. The bearer test chains
 * read_bearer_setting into default_twitter_bearer, so it covers the whole order of precedence.
 * That test changes the process environment, and its steps depend on the order in which they run.
 */
#include "engine/twitter/settings.hpp"
#include "engine/twitter/search.hpp"
#include "shared/yaml.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt::twitter {
namespace {

// Text that does not parse records a failure and then yields default settings, so the caller's
// expectations still run instead of dereferencing an empty document.
TwitterSettings parse(const std::string& text) {
  auto doc = yaml::parse_document(text);
  EXPECT_TRUE(doc) << text;
  return doc ? read_twitter_settings(*doc) : TwitterSettings{};
}

TEST(TwitterSettings, ReadsEveryKeyAndSkipsWhatHasAnotherType) {
  TwitterSettings s = parse(
      "hashtags: [apt, 42, '#ransomware', {x: 1}, ' spaced ', true]\n"
      "accounts: ['@vx', CERT]\n"
      "users: [alice, null, bob]\n"
      "lang: de\n"
      "max_results: 300\n"
      "exclude_retweets: false\n"
      "exclude_replies: !!bool true\n"
      "bearer: !secret tok\n"
      "other: ignored\n");
  // The number, the mapping and the boolean drop out one by one without spoiling the list. Order,
  // the leading # and the inner spaces of ' spaced ' are kept. The # has to be quoted in the input
  // because a bare one would start a YAML comment.
  EXPECT_EQ(s.hashtags, (std::vector<std::string>{"apt", "#ransomware", " spaced "}));
  EXPECT_EQ(s.accounts, (std::vector<std::string>{"@vx", "CERT"}));
  EXPECT_EQ(s.users, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(s.lang, "de");
  EXPECT_EQ(s.max_results, 300u);
  EXPECT_EQ(s.exclude_retweets, false);
  EXPECT_EQ(s.exclude_replies, true);
  EXPECT_EQ(s.bearer, "tok");  // a tag is looked through
}

TEST(TwitterSettings, ValuesOfTheWrongTypeCountAsNotGiven) {
  // Quoting decides the type: '30' and 'false' are strings, so they fill neither the number nor
  // the flag. A plain no is not taken as false either. A root that is a list, or an empty text,
  // gives settings with nothing set.
  const char* cases[] = {
      "hashtags: apt\nlang: 7\nmax_results: '30'\nexclude_retweets: 'false'\nbearer: 123\n",
      "hashtags: {a: b}\nlang: [en]\nmax_results: -5\nexclude_retweets: no\nbearer: null\n",
      "hashtags:\nmax_results: 2.5\nexclude_replies: 0\nusers: alice\n",
      "max_results: 99999999999999999999999\n",
      "- not\n- a mapping\n",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TwitterSettings s = parse(text);
    EXPECT_TRUE(s.hashtags.empty());
    EXPECT_TRUE(s.users.empty());
    EXPECT_FALSE(s.lang);
    EXPECT_FALSE(s.max_results);
    EXPECT_FALSE(s.exclude_retweets);
    EXPECT_FALSE(s.exclude_replies);
    EXPECT_FALSE(s.bearer);
  }
}

TEST(TwitterSettings, MaxResultsForms) {
  // Signs and the hex and octal prefixes are accepted, up to the largest 64-bit value. 1e3 is a
  // float in YAML, so it counts as not given although it equals 1000.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {"+7", 7},
      {"0x20", 32},
      {"0o17", 15},
      {"18446744073709551615", UINT64_MAX},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(std::string("max_results: ") + text).max_results, want);
  }
}

TEST(TwitterSettings, FileErrorsAreTheReadersOwn) {
  test::TempDir dir;
  auto missing = load_twitter_settings(dir.file("nope.yaml"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
  // No cause means that the reader's error comes through as it is, not wrapped in a second one.
  EXPECT_EQ(missing.error().cause(), nullptr);

  dir.write("bad.yaml", "hashtags: [apt\n");
  auto bad = load_twitter_settings(dir.file("bad.yaml"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::parse);
}

TEST(TwitterBearer, CommandLineThenFileThenEnvironment) {
  TwitterSettings with_file;
  with_file.bearer = "from-file";
  TwitterSettings without_file;

  ::setenv("TWITTER_BEARER", "from-env", 1);
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting("from-cli", with_file)), "from-cli");
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting(std::string(), with_file)), "");  // given, even empty
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting(std::nullopt, with_file)), "from-file");
  // The environment is consulted only now, when neither the command line nor the file gave a
  // value; it was set during the earlier checks too and lost to both.
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting(std::nullopt, without_file)), "from-env");
  ::setenv("TWITTER_BEARER", "", 1);
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting(std::nullopt, without_file)), "");
  ::setenv("TWITTER_BEARER", "bad\xff", 1);
  // The byte 0xff cannot occur in UTF-8, and such a value counts as not set, unlike the empty one
  // above.
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting(std::nullopt, without_file)), std::nullopt);
  ::unsetenv("TWITTER_BEARER");
  EXPECT_EQ(default_twitter_bearer(read_bearer_setting(std::nullopt, without_file)), std::nullopt);
}

TEST(TwitterSearchQueries, HashtagsThenAccountsAsWritten) {
  TwitterSettings s;
  s.hashtags = {"apt", "#dup"};
  s.accounts = {"vx", "@at"};
  // The # and from: prefixes are added without looking at the text, so "#dup" becomes "##dup". The
  // label keeps the same spelling, and hashtags come before accounts.
  EXPECT_EQ(search_queries(s, "fr"), (std::vector<SearchQuery>{{"twitter:#apt", "#apt lang:fr"},
                                                               {"twitter:##dup", "##dup lang:fr"},
                                                               {"twitter:@vx", "from:vx lang:fr"},
                                                               {"twitter:@@at", "from:@at lang:fr"}}));
  EXPECT_TRUE(search_queries(TwitterSettings{}, "en").empty());
}

}  // namespace
}  // namespace vt::twitter
