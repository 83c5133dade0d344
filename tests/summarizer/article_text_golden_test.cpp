/*
 * Compares the plain text taken from stored pages with expected-text files, so a change in
 * extraction shows up as a difference in one of them. The thread test reads its expected file
 * itself, so it still compares when VT_WRITE_GOLDEN makes the other tests rewrite theirs.
 */
#include "engine/summarizer/article_text.hpp"
#include "tests/summarizer/golden.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vt::summarizer {
namespace {

const test::GoldenFiles k_fixtures("tests/summarizer/fixtures");

TEST(ArticleTextGolden, Pages) {
  for (const char* page : {"article_chrome", "no_container", "rules_in_pre"}) {
    SCOPED_TRACE(page);
    std::string html = k_fixtures.read(std::string(page) + ".html");
    k_fixtures.expect(html_to_article_text(html), std::string(page) + ".expected.txt");
  }
}

TEST(ArticleTextGolden, ExecutiveSummaryBlocks) {
  std::string html = k_fixtures.read("research_exec_summary.html");
  auto text = html_blocks_to_text(html);
  ASSERT_TRUE(text);
  k_fixtures.expect(*text, "research_exec_summary.expected.txt");
}

}  // namespace
}  // namespace vt::summarizer

namespace vt::summarizer {
namespace {

TEST(ArticleTextGolden, SameResultFromManyThreads) {
  const std::string html = k_fixtures.read("article_chrome.html");
  const std::string expected = k_fixtures.read("article_chrome.expected.txt");
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // Each thread writes its own slot of a vector that keeps its size until the joins, so no lock
    // is needed. i is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { results[i] = html_to_article_text(html); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& r : results) {
    EXPECT_EQ(r, expected);
  }
}

}  // namespace
}  // namespace vt::summarizer
