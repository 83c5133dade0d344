#include "engine/feeds/pdf_text.hpp"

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

// A small valid PDF with one page per text, Helvetica, the cross-reference table's byte
// offsets computed from the objects as written.
std::string make_pdf(const std::vector<std::string>& page_texts) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const size_t pages = page_texts.size();
  const size_t font_obj = 3 + 2 * pages;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages; ++i) {
    kids += fmt::format("{} 0 R ", 3 + 2 * i);
  }
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  for (size_t i = 0; i < pages; ++i) {
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> >> "
        "/Contents {} 0 R >>",
        font_obj, 4 + 2 * i));
    std::string content = fmt::format("BT /F1 18 Tf 72 700 Td ({}) Tj ET", page_texts[i]);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");

  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t n = 1; n <= objects.size(); ++n) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", n, objects[n - 1]);
  }
  const size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t off : offsets) {
    pdf += fmt::format("{:010} 00000 n \n", off);
  }
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return pdf;
}

// Points the temporary directory at a folder of its own for one test, so leftovers can be
// counted without racing other tests.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& dir) {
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
  std::optional<std::string> m_old;
};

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
  ScopedTmpdir scoped(tmp.path());

  auto text =
      pdf_bytes_to_text(make_pdf({"Lazarus dropper first page", "Second page mentions CVE-2024-3094"}));
  ASSERT_TRUE(text) << text.error().message();
  const size_t first = text->find("Lazarus dropper first page");
  const size_t second = text->find("Second page mentions CVE-2024-3094");
  ASSERT_NE(first, std::string::npos) << *text;
  ASSERT_NE(second, std::string::npos) << *text;
  EXPECT_LT(first, second);
  EXPECT_EQ(files_in(tmp.path()), 0u);
}

TEST(PdfText, UnreadableInputFailsAndLeavesNoFile) {
  test::TempDir tmp;
  ScopedTmpdir scoped(tmp.path());

  std::string truncated = make_pdf({"cut short"});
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
    EXPECT_EQ(files_in(tmp.path()), 0u);
  }
}

TEST(PdfText, UnwritableTempDirFailsWithTheIoErrorAsCause) {
  test::TempDir tmp;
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
  std::vector<std::string> results(k_threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i) {
    threads.emplace_back([i, &results] {
      auto text = pdf_bytes_to_text(make_pdf({fmt::format("report number {}", i)}));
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
