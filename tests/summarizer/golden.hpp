#pragma once

// The expected-output files of the summarizer's golden tests. With VT_WRITE_GOLDEN=1 set, expect()
// rewrites the expected file instead of comparing (review the diff).

#include "shared/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vt::summarizer::test {

// The fixture files of one folder of the source tree, such as "tests/summarizer/fixtures".
class GoldenFiles {
 public:
  explicit GoldenFiles(const std::string& folder) : m_folder(std::filesystem::path(VT_SOURCE_DIR) / folder) {}

  std::filesystem::path path(const std::string& name) const { return m_folder / name; }

  std::string read(const std::string& name) const {
    auto text = paths::read_file(path(name));
    EXPECT_TRUE(text) << name;
    return text ? *text : std::string();
  }

  void expect(const std::string& actual, const std::string& expected_name) const {
    if (std::getenv("VT_WRITE_GOLDEN") != nullptr) {
      std::ofstream(path(expected_name), std::ios::binary) << actual;
      return;
    }
    EXPECT_EQ(actual, read(expected_name));
  }

 private:
  std::filesystem::path m_folder;
};

}  // namespace vt::summarizer::test
