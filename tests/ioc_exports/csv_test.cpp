/*
 * Checks the CSV writing from single fields up to whole files. The first test pins the exact
 * bytes, the second has Python's reader confirm that fields survive the round trip, and the third
 * covers opening the file.
 */
#include "engine/exports/csv.hpp"
#include "tests/ioc_exports/python_csv.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::exports {
namespace {

// Only a comma, a double quote, a line feed or a carriage return brings quotes, and inner quotes
// are doubled. Spaces, tabs and semicolons do not.
TEST(Csv, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"", ""},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"semi;colon\ttab", "semi;colon\ttab"},
      {"ü'é", "ü'é"},
  };
  for (const auto& [field, written] : cases) {
    std::string out;
    append_csv_field(out, field);
    EXPECT_EQ(out, written) << field;
  }
  std::string record;
  const std::vector<std::string_view> fields = {"a", "", "b,c"};
  append_csv_record(record, fields);
  EXPECT_EQ(record, "a,,\"b,c\"\n");
}

TEST(Csv, PythonReadsBackEveryFieldAsWritten) {
  test::TempDir dir;
  const std::vector<std::vector<std::string>> records = {
      {"type", "value", "empty", "last"},
      {"url", "http://x.example/a,b?c=\"d\"", "", "é ü ß 中文"},
      {"text", "line one\nline two\r\nline three\rend", " ", "\"\""},
      {"edge", ",", "\"", "trailing space "},
  };
  auto path = dir.file("t.csv");
  {
    // The writer lives in its own block and is closed before Python opens the file, so no output
    // is still buffered.
    auto w = CsvWriter::create(path);
    ASSERT_TRUE(w);
    for (const auto& rec : records) {
      // The views point into rec, which outlives the call.
      std::vector<std::string_view> views(rec.begin(), rec.end());
      ASSERT_TRUE(w->write_record(views));
    }
    ASSERT_TRUE(w->close());
  }
  EXPECT_EQ(test::python_csv_rows(path), records);
}

TEST(Csv, CreateNeedsTheFolderAndTruncates) {
  test::TempDir dir;
  auto missing = CsvWriter::create(dir.file("no/such/folder/x.csv"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  // The old text is longer than the new, so leftover bytes would show if the file were not
  // truncated.
  auto path = dir.write("x.csv", "old old old old\n");
  auto w = CsvWriter::create(path);
  ASSERT_TRUE(w && w->write_record({"new"}) && w->close());
  EXPECT_EQ(test::read_text(path), "new\n");
}

}  // namespace
}  // namespace vt::exports
