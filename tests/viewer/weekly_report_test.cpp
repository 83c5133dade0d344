/*
 * Checks the weekly report from database to screen: the text built from a database file, the
 * escaping of outside text, the file name and the written file. The plain tests call the report
 * functions directly with an explicit time, so their expected dates never depend on the day they
 * run. The window tests drive the same work through intents on a ViewerApp. There an intent starts
 * a background build, and repeated polling moves its result into the app's state. Failures are
 * compared by their full message text, so a change of wording breaks these tests.
 */
#include "viewer/core/weekly_report.hpp"

#include "tests/support/test_db.hpp"
#include "tests/viewer/page_seeds.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/intents.hpp"
#include "viewer/core/workers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace vt::viewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Builds the time point from calendar parts alone, so the machine's time zone cannot shift it. The
// parts are not range-checked here.
Timestamp at(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

// A Thursday in ISO week 53 of 2026; the golden files, the first title case and the exported file
// names all rest on this date.
const Timestamp k_now = at(2026, 12, 31, 10);

// Reads from the source tree through VT_SOURCE_DIR, so the result does not depend on the directory
// the test is started in.
std::string golden(const std::string& name) {
  return test::read_text(fs::path(VT_SOURCE_DIR) / "tests/viewer/golden" / name);
}

TEST(WeeklyReport, EmptyAndSeededDatabasesMatchTheirGoldenFiles) {
  test::TestDb empty;
  auto report = build_weekly_report(empty.path(), k_now);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(*report, golden("weekly_empty.md"));

  test::TestDb seeded;
  test::seed_week(seeded.db());
  report = build_weekly_report(seeded.path(), k_now);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(*report, golden("weekly_seeded.md"));
}

TEST(WeeklyReport, DatesComeFromTheClockInUtc) {
  // The machine's zone plays no part: at 08:00 on 8 January at UTC+10 the report ends on the 7th.
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, because changing the variable may invalidate the pointer that getenv
  // returned.
  const std::string saved = old_tz != nullptr ? old_tz : "";
  // POSIX counts the offset westwards, so "UTC-10" means local time is ten hours ahead of UTC.
  setenv("TZ", "UTC-10", 1);
  tzset();
  struct Case {
    Timestamp now;
    std::string title;
  };
  // Each title spans seven days back from the UTC date. The second case is already 8 January in
  // the zone set above, and the third counts back over a leap day: 7 March 2024 minus seven days
  // is 29 February. The escaped bytes are the UTF-8 dash and arrow.
  const std::vector<Case> cases = {
      {k_now, "# Weekly Report (UTC) \xE2\x80\x94 2026-12-24 \xE2\x86\x92 2026-12-31\n"},
      {at(2027, 1, 7, 22), "# Weekly Report (UTC) \xE2\x80\x94 2026-12-31 \xE2\x86\x92 2027-01-07\n"},
      {at(2024, 3, 7, 0, 30), "# Weekly Report (UTC) \xE2\x80\x94 2024-02-29 \xE2\x86\x92 2024-03-07\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(render_weekly_report({}, c.now).starts_with(c.title)) << c.title;
  }
  // An unset TZ and an empty one mean different things to the C library, so the unset state is
  // restored as such.
  if (old_tz != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library read the restored zone again, so that later tests in this process do not
  // run at UTC+10.
  tzset();
}

TEST(WeeklyReport, TheWindowFollowsTheClockNotTheDatabase) {
  // Seen from a week later, every seeded item is out of the window.
  test::TestDb db;
  test::seed_week(db.db());
  auto report = build_weekly_report(db.path(), at(2027, 1, 10));
  ASSERT_TRUE(report);
  // The two counters are searched as one string, which also pins their order and that nothing
  // stands between them.
  EXPECT_NE(report->find("- Items ingested: 0\n- IOCs added: 0\n"), std::string::npos) << *report;
  // With nothing in the window the heading itself is left out, not just its entries.
  EXPECT_EQ(report->find("## Notables"), std::string::npos);
}

// A missing table behind one of the top lists costs only that block, while a missing iocs table
// stops the whole build, because its count cannot be made.
TEST(WeeklyReport, FailuresOfTheStatements) {
  struct Case {
    std::string drop;
    std::string error;          // the build's failure, or empty when a report is made
    std::string must_not_hold;  // a block the report then leaves out
  };
  const std::vector<Case> cases = {
      {"DROP TABLE item_techniques", "", "Top MITRE techniques"},
      {"DROP TABLE item_cves", "", "Top CVEs"},
      {"DROP TABLE item_malware", "", "Top malware"},
      {"DROP TABLE iocs", "count: no such table: iocs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    test::TestDb db;
    test::seed_week(db.db());
    ASSERT_TRUE(db.db().exec(c.drop));
    auto report = build_weekly_report(db.path(), k_now);
    if (!c.error.empty()) {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().message(), c.error);
      // The failing case must not reach the searches below: there is no report to read, and a
      // search for its empty must_not_hold would match at position 0.
      continue;
    }
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->find(c.must_not_hold), std::string::npos);
    // The seeded items are still counted, so the report lost one block and not its other content.
    EXPECT_NE(report->find("- Items ingested: 6\n"), std::string::npos);
  }
}

TEST(WeeklyReport, ListStatementFailuresEndTheBuildWithTheSqliteText) {
  test::TestDb db;
  // A type column that is not text fails the IOC list by type with the column reader's text.
  ASSERT_TRUE(
      db.db().exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'i');"
                   "INSERT INTO iocs(item_id, type, value, first_seen_at) "
                   "VALUES (1, CAST('ip' AS BLOB), 'v', '2026-12-30T00:00:00Z')"));
  // The row's first_seen_at is one day before k_now, so it lies inside the window and the list has
  // to read its type.
  auto report = build_weekly_report(db.path(), k_now);
  ASSERT_FALSE(report);
  // The reader's text arrives without the "count: " prefix that failures of the counting
  // statements carry.
  EXPECT_EQ(report.error().message(), "Invalid column type Blob at index: 0, name: type");
}

TEST(WeeklyReport, PathFailures) {
  test::TempDir dir;
  const fs::path missing = dir.file("none/ti.db");
  // The folder "none" does not exist, so the path fails to resolve and the message is about the
  // path, not about SQLite.
  auto report = build_weekly_report(missing, k_now);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(),
            fmt::format("canonicalize({}): No such file or directory (os error 2)", missing.string()));

  // This file exists, so the path resolves. SQLite looks at a file's header only when it first
  // reads it, so the error surfaces at the first count and not on opening.
  dir.write("not_a_db", std::string(4096, 'x'));
  report = build_weekly_report(dir.file("not_a_db"), k_now);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "count: file is not a database");
}

TEST(WeeklyReport, MarkdownOfOutsideText) {
  // Brackets, angle brackets and backslashes get a backslash, while parentheses stay, since
  // without a live bracket pair they form no link. Each line break or tab becomes one blank, so
  // "\r\t" gives two.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"plain text (with parens)", "plain text (with parens)"},
      {"[x](javascript:alert(1))", "\\[x\\](javascript:alert(1))"},
      {"<script>a\\b</script>", "\\<script\\>a\\\\b\\</script\\>"},
      {"two\nlines\r\tand tab", "two lines  and tab"},
      {"![img](http://x)", "!\\[img\\](http://x)"},
  };
  for (const auto& [in, out] : texts) {
    EXPECT_EQ(markdown_text(in), out) << in;
  }
  // Only http and https pass, in either case, and the scheme must be at the very start: a leading
  // blank is refused, not trimmed. Characters that could end or break a Markdown target are
  // percent-encoded, for example ")" as %29 and a newline as %0A.
  const std::vector<std::pair<std::string, std::optional<std::string>>> targets = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"HTTP://example.com/x y", "HTTP://example.com/x%20y"},
      {"https://e.example/a)(b<c>\\d\ne", "https://e.example/a%29%28b%3Cc%3E%5Cd%0Ae"},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {" https://leading.blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, out] : targets) {
    EXPECT_EQ(markdown_link_target(in), out) << in;
  }
}

TEST(WeeklyReport, FileNameUsesTheIsoWeek) {
  // An ISO week runs from Monday and belongs to the year that holds its Thursday, so the year in
  // the name can differ from the calendar year in both directions.
  const std::vector<std::pair<Timestamp, std::string>> cases = {
      {at(2026, 12, 31, 23, 59), "weekly-2026-W53.md"},  // Thursday of the 53rd week
      {at(2027, 1, 1), "weekly-2026-W53.md"},            // Friday: still week 53 of 2026
      {at(2027, 1, 3, 23, 59), "weekly-2026-W53.md"},   {at(2027, 1, 4), "weekly-2027-W01.md"},
      {at(2024, 12, 30), "weekly-2025-W01.md"},  // a Monday that begins the next ISO year
      {at(2025, 1, 15), "weekly-2025-W03.md"},
  };
  for (const auto& [t, name] : cases) {
    EXPECT_EQ(weekly_report_file_name(t), name) << name;
  }
}

TEST(WeeklyReport, ExportWritesBesideTheDatabase) {
  test::TempDir dir;
  // Only the path is needed; the test never creates a database there.
  const fs::path db = dir.file("data/ti.db");
  auto file = write_weekly_report(db, "# one", at(2027, 1, 1));
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(*file, dir.file("data/reports/weekly-2026-W53.md"));
  EXPECT_EQ(test::read_text(*file), "# one");
  // The same week again replaces the file, also with an empty text.
  ASSERT_TRUE(write_weekly_report(db, "", k_now));
  EXPECT_EQ(test::read_text(*file), "");

  // A bare file name: reports/ in the current directory.
  EXPECT_EQ(fs::path("ti.db").parent_path(), fs::path());
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  file = write_weekly_report("ti.db", "x", k_now);
  // The working directory belongs to the whole process, so it is put back before the assertion,
  // which would leave the test early on failure.
  fs::current_path(old_cwd);
  ASSERT_TRUE(file);
  // The returned path stays relative and starts with "./", standing in for the empty parent path.
  EXPECT_EQ(*file, fs::path("./reports/weekly-2026-W53.md"));
  EXPECT_TRUE(fs::exists(dir.file("reports/weekly-2026-W53.md")));
}

TEST(WeeklyReport, ExportFailureTexts) {
  test::TempDir dir;
  dir.write("file/ti.db", "");
  // A plain file takes the name of the folder, so creating reports/ fails.
  dir.write("file/reports", "a file where the folder should be");
  auto r = write_weekly_report(dir.file("file/ti.db"), "x", k_now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "mkdir reports: Not a directory (os error 20)");

  // Here the folder can be used, but a directory already has the report's name, so the failure
  // moves on to the write step and names the full path.
  fs::create_directories(dir.file("dir/reports/weekly-2026-W53.md"));
  r = write_weekly_report(dir.file("dir/ti.db"), "x", k_now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), fmt::format("write {}: Is a directory (os error 21)",
                                             dir.file("dir/reports/weekly-2026-W53.md").string()));
}

// Gives the window tests a seeded database and an app whose clock stands at k_now, so a build
// started by an intent yields the same text as the golden file.
class WeeklyWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    test::seed_week(m_db.db());
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
    m_app.services.now = [] { return k_now; };
  }
  // Polls for at most 400 rounds of 5 ms, about two seconds. It does not fail on a timeout, so
  // callers check the state afterwards.
  void settle() {
    for (int i = 0; i < 400 && m_app.weekly_running; ++i) {
      poll_workers(m_app);
      std::this_thread::sleep_for(5ms);
    }
  }
  // Declared before the app, so it is destroyed after it and the app's open database goes first.
  test::TestDb m_db;
  ViewerApp m_app;
};

TEST_F(WeeklyWindowTest, ToolbarBuildsOnceAndExportShowsTheToast) {
  m_app.weekly_text = "old";
  m_app.weekly_error = "old error";
  // The old text and error are cleared at once, before the worker has delivered anything.
  apply_intent(m_app, intent::ShowWeekly{});
  EXPECT_TRUE(m_app.show_weekly);
  EXPECT_TRUE(m_app.weekly_running);
  EXPECT_EQ(m_app.weekly_text, "");
  EXPECT_FALSE(m_app.weekly_error);
  // A second click and "Regenerate" while the build runs start nothing more.
  apply_intent(m_app, intent::ShowWeekly{});
  apply_intent(m_app, intent::RegenerateWeekly{});
  settle();
  EXPECT_FALSE(m_app.weekly_running);
  EXPECT_FALSE(m_app.weekly_rx);
  EXPECT_EQ(m_app.weekly_text, golden("weekly_seeded.md"));

  apply_intent(m_app, intent::ExportWeekly{});
  ASSERT_TRUE(m_app.export_toast);
  EXPECT_EQ(m_app.export_toast->text, "Export completed");
  // The export writes the text held in the window and puts it beside the database the app points
  // to.
  EXPECT_EQ(test::read_text(m_db.dir().file("reports/weekly-2026-W53.md")), m_app.weekly_text);

  apply_intent(m_app, intent::CloseWeekly{});
  EXPECT_FALSE(m_app.show_weekly);
}

TEST_F(WeeklyWindowTest, FailuresGoToTheErrorLine) {
  // Only the path changes while the app's open database stays valid, so this failure shows that
  // the build works from db_path.
  m_app.db_path = m_db.dir().file("gone/ti.db");
  apply_intent(m_app, intent::RegenerateWeekly{});
  settle();
  EXPECT_EQ(m_app.weekly_text, "");
  EXPECT_EQ(m_app.weekly_error,
            fmt::format("canonicalize({}): No such file or directory (os error 2)", m_app.db_path.string()));

  // The parent folder's name now belongs to a plain file, so the export cannot create reports/
  // under it.
  m_db.dir().write("gone", "a file");
  m_app.weekly_text = "text";
  apply_intent(m_app, intent::ExportWeekly{});
  EXPECT_EQ(m_app.weekly_error, "mkdir reports: Not a directory (os error 20)");
  EXPECT_FALSE(m_app.export_toast);

  // A disconnected channel (a worker that ended without a message).
  auto [tx, rx] = make_channel<TextResult>();
  { auto gone = std::move(tx); }
  m_app.weekly_rx = std::move(rx);
  // Receiver and flag are set by hand to look like a running build whose sender is already
  // destroyed, so one poll is enough to end it.
  m_app.weekly_running = true;
  EXPECT_TRUE(poll_workers(m_app));
  EXPECT_FALSE(m_app.weekly_running);
  EXPECT_EQ(m_app.weekly_error, "Weekly worker disconnected");
}

}  // namespace
}  // namespace vt::viewer
