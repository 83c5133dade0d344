/*
 * Runs the two single-address ingest commands, one for web pages and one for PDF reports, against
 * a loopback site and a test database. A fixture test gives the site its answers, then calls
 * single() or pdf(), which go through run() to capture what the command prints, and compares the
 * printed line, the error text and the stored rows. Database and site last for one test, so a
 * second call sees the rows left by the first. The last test needs no site and checks the PDF
 * client's settings alone.
 */
#include "engine/feeds/ingest_arms.hpp"
#include "engine/store/items.hpp"
#include "tests/feeds/arm_startup.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vt::feeds {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The error text is empty on success. What the command writes to stderr is not kept.
struct ArmRun {
  bool ok;
  std::string error;
  std::string out;
};

class IngestSingleArms : public testing::Test, protected test::ArmStartup {
 protected:
  // The tests build addresses with the site's port in them, so the site has to run before the
  // first site.url() call. Answers can still be set afterwards, because they are looked up per
  // request.
  void SetUp() override { site.start(); }

  template <typename F>
  ArmRun run(F&& f) {
    CaptureStdout();
    CaptureStderr();
    Result<void> r = f();
    ArmRun c{r.has_value(), r ? "" : r.error().message(), GetCapturedStdout()};
    // Read just to end the capture: googletest allows one stderr capture at a time, so the next
    // run() in the same test would abort without this.
    GetCapturedStderr();
    return c;
  }
  ArmRun single(const std::string& url, std::optional<std::string> source = std::nullopt) {
    return run([&] { return cmd_ingest_single(tdb.db(), {url, source}, startup); });
  }
  ArmRun pdf(const std::string& url, std::optional<std::string> source = std::nullopt) {
    return run([&] { return cmd_ingest_pdf_url(tdb.db(), {url, source}, startup); });
  }
  // A missing row is reported as a failure here and an empty row returned, so the caller's field
  // checks still run.
  store::ItemRow row(const std::string& url) {
    auto id = store::find_item_id_by_url(tdb.db(), url);
    EXPECT_TRUE(id) << url;
    return id ? *store::load_item(tdb.db(), *id) : store::ItemRow{};
  }

  test::IngestSite site;
};

// The offset matters: 10:00 at +02:00 has to come back from the store as 08:00 at +00:00.
const std::string k_page =
    "<html><head><meta property=\"og:title\" content=\"Loader Analysis\">"
    "<meta name=\"author\" content=\"A. Analyst\">"
    "<meta property=\"article:published_time\" content=\"2025-11-03T10:00:00+02:00\"></head>"
    "<body><article><p>The loader reaches 185.220.101.4 for its second stage every "
    "hour.</p></article></body></html>";

TEST_F(IngestSingleArms, PageIsStoredWithItsMetadata) {
  // The site matches on the path alone, so this answer also serves "/post?id=7#top".
  site.set("/post", {200, k_page});
  const std::string url = site.url("/post?id=7#top");
  ArmRun r = single(url);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, fmt::format("[ingest:url] source='127.0.0.1' url={} title='Loader Analysis'\n", url));
  EXPECT_EQ(site.last_header("/post", "Accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
  store::ItemRow item = row(url);
  EXPECT_EQ(item.source, "127.0.0.1");
  EXPECT_EQ(item.source_url, "http://127.0.0.1/");  // port, path, query and fragment dropped
  EXPECT_EQ(item.title, "Loader Analysis");
  EXPECT_EQ(item.author, "A. Analyst");
  EXPECT_EQ(item.published_at, "2025-11-03T08:00:00+00:00");
  EXPECT_NE(item.content->find("second stage"), std::string::npos);

  // Again, with an empty SOURCE: still one row, the same line with the given source.
  ArmRun again = single(url, "");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.out, fmt::format("[ingest:url] source='' url={} title='Loader Analysis'\n", url));
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 1);
}

TEST_F(IngestSingleArms, PageWithoutTitleAndFailedPages) {
  site.set("/plain", {200, "<html><body><p>Plain words here.</p></body></html>"});
  ArmRun r = single(site.url("/plain"), "Manual Pick");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out,
            fmt::format("[ingest:url] source='Manual Pick' url={} title='<none>'\n", site.url("/plain")));
  EXPECT_EQ(row(site.url("/plain")).title, "");  // the item writer keeps a missing title as empty text

  // No answer was set for this path, so the site replies 404. The row count below stays at the one
  // item of "/plain".
  ArmRun gone = single(site.url("/gone"));
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error,
            fmt::format("HTTP status client error (404 Not Found) for url ({})", site.url("/gone")));
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 1);
}

TEST_F(IngestSingleArms, PdfReportWithItsIndicators) {
  // The server decodes the request path, so the answer is keyed with a space while the address
  // carries "%20". The stored title is the still encoded last segment.
  site.set("/r/Q1 Report.pdf",
           {200, test::make_pdf("Command server 185.220.101.4 and 45.83.64.1."), "application/pdf"});
  const std::string url = site.url("/r/Q1%20Report.pdf");
  // The second pass must print the same item id and indicator count as the first, and the two iocs
  // rows at the end show that nothing was stored twice.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ArmRun r = pdf(url);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, fmt::format("[ingest:pdf] item_id=1 extracted_rules=0 extracted_iocs=2 url={}\n", url));
  }
  EXPECT_EQ(site.last_header("/r/Q1 Report.pdf", "User-Agent"), "VorNE-CTI/v1.4");
  store::ItemRow item = row(url);
  EXPECT_EQ(item.title, "Q1%20Report.pdf");
  EXPECT_EQ(item.source, "127.0.0.1");
  EXPECT_EQ(item.source_url, "http://127.0.0.1/");
  EXPECT_EQ(item.author, "");
  EXPECT_FALSE(item.published_at.has_value());
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM iocs"), 2);
}

TEST_F(IngestSingleArms, PdfTitlesSourcesAndFailures) {
  site.set("/r/", {200, test::make_pdf("Nothing to see"), "application/pdf"});
  site.set("/r/fake.pdf", {200, "<html>not a pdf</html>"});
  ArmRun r = pdf(site.url("/r/"), "Vendor X");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, fmt::format("[ingest:pdf] item_id=1 extracted_rules=0 extracted_iocs=0 url={}\n",
                               site.url("/r/")));
  store::ItemRow item = row(site.url("/r/"));
  EXPECT_EQ(item.title, "");  // a path ending in "/" has an empty last segment
  EXPECT_EQ(item.source, "Vendor X");
  EXPECT_EQ(item.source_url, "http://127.0.0.1/");

  // The download succeeds with status 200 and the failure comes from reading the body, so no row
  // is added.
  ArmRun fake = pdf(site.url("/r/fake.pdf"));
  EXPECT_FALSE(fake.ok);
  EXPECT_EQ(fake.error, "pdf_extract failed");
  ArmRun gone = pdf(site.url("/r/gone.pdf"));
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM items"), 1);
}

TEST(IngestPdfClient, DownloadHasATimeLimit) {
  cli::Cli cli;
  cli.timeout = 30;
  EXPECT_EQ(pdf_client_config(cli).timeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(pdf_client_config(cli).user_agent, "VorNE-CTI/v1.4");
  // Zero does not mean unlimited here: it selects the default of 120 seconds.
  cli.timeout = 0;
  EXPECT_EQ(pdf_client_config(cli).timeout, std::chrono::milliseconds(120000));
}

}  // namespace
}  // namespace vt::feeds
