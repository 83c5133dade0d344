/*
 * Checks that read_file returns a file's bytes unchanged, or the system's error text with a
 * matching error kind, using files made in a temporary folder.
 */
#include "shared/paths.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt::paths {
namespace {

TEST(PathsTest, ReadFileGivesContentOrTheOsError) {
  test::TempDir dir;
  // Large, with a NUL inside, so a read that stops at a buffer's end or at the NUL is noticed.
  std::string big(200000, 'x');
  big[123456] = '\0';
  dir.write("big.txt", big);
  dir.write("empty.txt", "");
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    const char* name;
    // Missing content means that an error is expected; an empty string is a successful read. For
    // successes, message and kind are not looked at.
    std::optional<std::string> content;
    std::string message;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"big.txt", big, "", ErrorKind::other},
      {"empty.txt", "", "", ErrorKind::other},
      {"absent.txt", std::nullopt, "No such file or directory (os error 2)", ErrorKind::not_found},
      {"folder", std::nullopt, "Is a directory (os error 21)", ErrorKind::io},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_file(dir.file(c.name));
    if (c.content) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, *c.content);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
      EXPECT_EQ(r.error().kind(), c.kind);
    }
  }
}

}  // namespace
}  // namespace vt::paths
