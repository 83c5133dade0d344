#include "engine/summarizer/article_text.hpp"
#include "shared/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vt::summarizer {
namespace {

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(VT_SOURCE_DIR) / "tests/summarizer/fixtures" / name;
}

std::string read_fixture(const std::string& name) {
  auto text = paths::read_file(fixture(name));
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

// Compares with the stored expected text; VT_WRITE_GOLDEN=1 rewrites it (review the diff).
void expect_golden(const std::string& actual, const std::string& expected_name) {
  if (std::getenv("VT_WRITE_GOLDEN") != nullptr) {
    std::ofstream(fixture(expected_name), std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_fixture(expected_name));
}

TEST(ArticleTextGolden, Pages) {
  for (const char* page : {"article_chrome", "no_container", "rules_in_pre"}) {
    SCOPED_TRACE(page);
    std::string html = read_fixture(std::string(page) + ".html");
    expect_golden(html_to_article_text(html), std::string(page) + ".expected.txt");
  }
}

TEST(ArticleTextGolden, ExecutiveSummaryBlocks) {
  std::string html = read_fixture("research_exec_summary.html");
  auto text = html_blocks_to_text(html);
  ASSERT_TRUE(text);
  expect_golden(*text, "research_exec_summary.expected.txt");
}

}  // namespace
}  // namespace vt::summarizer

namespace vt::summarizer {
namespace {

TEST(ArticleTextGolden, SameResultFromManyThreads) {
  const std::string html = read_fixture("article_chrome.html");
  const std::string expected = read_fixture("article_chrome.expected.txt");
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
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
