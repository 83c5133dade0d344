/*
 * Covers two YAML inputs: the feed list with its deduplication, and the source metadata from
 * parsing through the host index to the search for its file. The parse functions take text and
 * hand back a result that can carry an error message. load_sources instead moves on to the next
 * candidate file when one cannot be used, and ends with empty metadata if none is left. The file
 * tests build small directory trees and capture stderr, because the messages printed there are
 * part of what is checked.
 */
#include "engine/store/sources.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt::store {
namespace {

TEST(FeedsTest, ParseRules) {
  // The unknown key `other` is ignored, but `feeds` must appear exactly once. An empty list is a
  // valid value, which is not the same as a missing key.
  auto ok = parse_feeds("feeds:\n  - https://a/rss\n  - https://b/atom\nother: 1\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->feeds, (std::vector<std::string>{"https://a/rss", "https://b/atom"}));
  EXPECT_TRUE(parse_feeds("feeds: []\n"));
  auto missing = parse_feeds("items: []\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `feeds`");
  auto dup = parse_feeds("feeds: []\nfeeds: []\n");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "duplicate field `feeds`");
  // A stray "," line made the old reader collect empty documents without end.
  for (const char* stray_comma : {",\nfeeds:\n  - https://a/rss\n", "feeds:\n  - https://a/rss\n,\n"}) {
    auto stray = parse_feeds(stray_comma);
    ASSERT_FALSE(stray);
    // Both inputs must end in an error that gives a position, wherever the comma stands; the rest
    // of the wording is left open.
    EXPECT_NE(stray.error().message().find(" at line "), std::string::npos) << stray.error().message();
  }
}

TEST(FeedsTest, ExactDeduplication) {
  // URLs are compared as plain text and the first of each is kept in its place, so a host that
  // differs only in case counts as another feed.
  EXPECT_EQ(dedup_feed_urls({"https://a.com/f", "https://a.com/f", "https://A.com/f"}),
            (std::vector<std::string>{"https://a.com/f", "https://A.com/f"}));
}

TEST(SourcesTest, NormalizeHostAndConfidence) {
  struct HostCase {
    std::string in, out;
  };
  for (const auto& c : std::vector<HostCase>{{" WWW.Example.COM ", "example.com"},
                                             {"www.www.x.org", "x.org"},
                                             {"www.", ""},
                                             {"wwwx.org", "wwwx.org"},
                                             {"\xC3\x84.de", "\xC3\x84.de"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_host(c.in), c.out);
  }
  struct ConfCase {
    std::string in, out;
  };
  // Case and outer blanks do not matter, and "hi" and "lo" work as short forms. Other text, empty
  // text included, becomes Medium.
  for (const auto& c : std::vector<ConfCase>{{" HI ", "High"}, {"high", "High"}, {"Lo", "Low"},
                                             {"LOW", "Low"}, {"", "Medium"}, {"certain", "Medium"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(confidence_label(c.in), c.out);
  }
}

TEST(SourcesTest, IndexNormalisesKeysAndLabels) {
  // The quotes keep the blanks around HI in the parsed value, so the index has to trim them
  // itself.
  auto s = parse_sources(
      "meta:\n"
      "  Example.com: {publisher: Ex, country: US, confidence: ' HI '}\n"
      "  other.org: {publisher: O}\n"
      "  blank.net: {confidence: ''}\n");
  ASSERT_TRUE(s);
  auto index = build_source_meta_index(*s);
  EXPECT_EQ(index.at("example.com").confidence, "High");
  EXPECT_EQ(index.at("example.com").publisher, "Ex");
  // A confidence that was never given stays unset, while one given as empty text turns into
  // Medium.
  EXPECT_EQ(index.at("other.org").confidence, std::nullopt);
  EXPECT_EQ(index.at("blank.net").confidence, "Medium");

  // Both keys normalise to "a.com" and share one entry. Which publisher remains is not checked
  // here.
  auto merged = build_source_meta_index(*parse_sources("meta:\n  a.com: {publisher: A}\n  WWW.A.com: {publisher: B}\n"));
  EXPECT_EQ(merged.size(), 1u);

  // A host written twice keeps its first place and its later record.
  auto twice = parse_sources("meta:\n  a.com: {publisher: A}\n  b.com: {publisher: B}\n  a.com: {publisher: C}\n");
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->meta.size(), 2u);
  EXPECT_EQ(twice->meta[0].first, "a.com");
  EXPECT_EQ(twice->meta[0].second.publisher, "C");
  EXPECT_EQ(twice->meta[1].first, "b.com");

  // A repeated host is merged, as above, but a repeated field inside one record is an error.
  auto dup = parse_sources("meta:\n  a.com: {publisher: A, publisher: B}\n");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().message().find("duplicate field `publisher`"), std::string::npos);
  auto missing = parse_sources("other: {}\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `meta`");
}

TEST(SourcesTest, LoadSearchOrderAndFallbacks) {
  test::TempDir dir;
  auto good = dir.write("good.yaml", "meta:\n  a.com: {publisher: A}\n");
  auto bad = dir.write("bad.yaml", "meta: [unclosed\n");
  const auto program_dir = dir.path() / "program";  // holds no sources file
  auto first = load_sources(good.string(), program_dir);
  ASSERT_EQ(first.meta.size(), 1u);
  EXPECT_EQ(first.meta[0].second.publisher, "A");

  // A malformed or missing --sources falls through to the files beside the executable; here
  // there are none, so the result is empty.
  testing::internal::CaptureStderr();
  // Two messages are expected: one names the file that failed to parse, the other says that the
  // whole search ended with nothing.
  auto fallback = load_sources(bad.string(), program_dir);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fallback.meta.empty());
  EXPECT_NE(err.find("[sources] parse error in " + bad.string() + ": "), std::string::npos);
  EXPECT_NE(err.find("[sources] no sources.yaml found or all failed to parse; using empty meta"), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_TRUE(load_sources((dir.path() / "absent.yaml").string(), program_dir).meta.empty());
  err = testing::internal::GetCapturedStderr();
  // A path that does not exist is passed over without a parse error, unlike the malformed file
  // above.
  EXPECT_EQ(err.find("parse error"), std::string::npos);
}

TEST(SourcesTest, FilesBesideTheProgramInSearchOrder) {
  test::TempDir program;
  // This file is valid but must lose. The broken config/sources.yaml is tried and reported, and
  // config/sources.yml is then taken before the search gets to sources.yml in the program
  // directory itself.
  program.write("sources.yml", "meta:\n  beside.org: {publisher: Beside}\n");
  program.write("config/sources.yaml", "meta: [broken\n");
  program.write("config/sources.yml", "meta:\n  config.org: {publisher: Config}\n");
  testing::internal::CaptureStderr();
  auto s = load_sources("", program.path());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(s.meta.size(), 1u);
  EXPECT_EQ(s.meta[0].first, "config.org");
  EXPECT_NE(err.find("[sources] parse error in " + (program.path() / "config/sources.yaml").string()),
            std::string::npos);
}

}  // namespace
}  // namespace vt::store

namespace vt::store {
namespace {

// Candidates that exist but cannot be read as a file are passed over without a message; the
// --sources file wins over the copies beside the program.
TEST(SourcesTest, UnreadableCandidatesAreSkippedSilently) {
  test::TempDir dir;
  test::TempDir program;
  program.write("sources.yaml", "meta:\n  beside.org: {publisher: Beside}\n");
  // A directory under a candidate's name exists but cannot be read as a file, and the search must
  // go past it.
  std::filesystem::create_directories(program.path() / "config" / "sources.yaml");
  auto given = dir.write("mine.yaml", "meta:\n  mine.org: {publisher: Mine}\n");
  std::filesystem::create_directory(dir.file("folder.yaml"));

  struct Case {
    std::string arg;
    std::string host;
  };
  // Only the first case names a readable file. A folder and an empty argument both lead on to
  // sources.yaml beside the program.
  for (const auto& c : std::vector<Case>{{given.string(), "mine.org"},
                                         {dir.file("folder.yaml").string(), "beside.org"},
                                         {"", "beside.org"}}) {
    SCOPED_TRACE(c.arg);
    testing::internal::CaptureStderr();
    auto s = load_sources(c.arg, program.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(s.meta.size(), 1u);
    EXPECT_EQ(s.meta[0].first, c.host);
  }
}

}  // namespace
}  // namespace vt::store
