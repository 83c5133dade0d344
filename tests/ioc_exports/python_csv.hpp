#pragma once

#include "tests/cli_binary/run_program.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

// The records of a CSV file as Python's csv module reads them (strict mode: a stray quote
// is an error).
inline std::vector<std::vector<std::string>> python_csv_rows(const std::filesystem::path& file) {
  const char* script =
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    print(json.dumps(list(csv.reader(f, strict=True))))\n";
  RunResult r = run_program("/usr/bin/env", {"python3", "-c", script, file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.status != 0) {
    return {};
  }
  return nlohmann::json::parse(r.out).get<std::vector<std::vector<std::string>>>();
}

}  // namespace vt::test
