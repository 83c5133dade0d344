/*
 * Turns small generated PDFs and broken input into text with pdf_bytes_to_text, and checks the
 * text, the errors and that no temporary file stays behind. Each test points TMPDIR at a fresh
 * folder first, then calls the converter, then counts what is left in that folder. TMPDIR belongs
 * to the whole process, so it is set before any thread starts and put back after all have been
 * joined.
 */
#include "engine/feeds/pdf_text.hpp"
#include "tests/support/pdf_fixture.hpp"

#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::feeds {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::make_pdf;


// Points the temporary directory at a folder of its own for one test, so leftovers can be
// counted without racing other tests.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& dir) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not stay valid after it.
    if (const char* old = std::getenv("TMPDIR")) {
      m_old = old;
    }
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (m_old) {
      ::setenv("TMPDIR", m_old->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  // Unset means TMPDIR did not exist before, in which case the destructor removes it instead of
  // leaving it empty.
  std::optional<std::string> m_old;
};

// Counts the direct entries of the folder, subfolders included, without descending into them.
size_t files_in(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(PdfText, GivesThePagesTextInPageOrderAndLeavesNoFile) {
  test::TempDir tmp;
  // Declared after tmp and therefore destroyed before it, so TMPDIR stops naming the folder while
  // tmp still exists.
  ScopedTmpdir scoped(tmp.path());

  auto text =
      pdf_bytes_to_text(make_pdf({"Lazarus dropper first page", "Second page mentions CVE-2024-3094"}));
  ASSERT_TRUE(text) << text.error().message();
  const size_t first = text->find("Lazarus dropper first page");
  const size_t second = text->find("Second page mentions CVE-2024-3094");
  ASSERT_NE(first, std::string::npos) << *text;
  ASSERT_NE(second, std::string::npos) << *text;
  // Finding both texts is not enough, as the pages must also come out in order.
  EXPECT_LT(first, second);
  EXPECT_EQ(files_in(tmp.path()), 0u);
}

TEST(PdfText, UnreadableInputFailsAndLeavesNoFile) {
  test::TempDir tmp;
  ScopedTmpdir scoped(tmp.path());

  std::string truncated = make_pdf({"cut short"});
  // Keeps the first 20 bytes, so the cross-reference data at the end of the PDF is gone.
  truncated.resize(20);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"html error page", "<html><body><h1>403 Forbidden</h1></body></html>"},
      {"truncated pdf", truncated},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto text = pdf_bytes_to_text(bytes);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "pdf_extract failed");
    ASSERT_NE(text.error().cause(), nullptr);
    // Checked inside the loop, so a leftover is blamed on the input that caused it.
    EXPECT_EQ(files_in(tmp.path()), 0u);
  }
}

TEST(PdfText, UnwritableTempDirFailsWithTheIoErrorAsCause) {
  test::TempDir tmp;
  // Nothing here creates this folder, so writing the temporary file fails before any PDF is read.
  ScopedTmpdir scoped(tmp.file("missing-folder"));

  auto text = pdf_bytes_to_text(make_pdf({"never written"}));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "write temp pdf");
  ASSERT_NE(text.error().cause(), nullptr);
  EXPECT_EQ(text.error().kind(), ErrorKind::io);
  EXPECT_THAT(text.error().cause()->message(), HasSubstr("os error"));
}

TEST(PdfText, ConcurrentCallsEachGetTheirOwnText) {
  test::TempDir tmp;
  ScopedTmpdir scoped(tmp.path());

  constexpr int k_threads = 6;
  // Sized up front, so each thread writes only its own element and needs no lock.
  std::vector<std::string> results(k_threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i) {
    threads.emplace_back([i, &results] {
      auto text = pdf_bytes_to_text(make_pdf({fmt::format("report number {}", i)}));
      // A failure is stored as text, which then lacks the expected report number and fails the
      // check on the main thread.
      results[i] = text ? *text : "error: " + text.error().message();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (int i = 0; i < k_threads; ++i) {
    EXPECT_THAT(results[i], HasSubstr(fmt::format("report number {}", i)));
  }
  EXPECT_EQ(files_in(tmp.path()), 0u);
}

}  // namespace
}  // namespace vt::feeds
