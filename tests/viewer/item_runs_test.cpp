/*
 * Runs the viewer's three item and statistics commands against a fake console program and checks
 * the text or lines they hand back. The fixture holds the fake and an open database; a test
 * scripts the child with mode(), calls the run function with env(), and then reads what the child
 * was given with record(). The summary and technique runs start the child first and then read
 * their result from the database, while the statistics run returns the child's output. Several
 * tests swap the env or run function of a ConsoleEnv to force failures that the fake cannot
 * produce.
 */
#include "shared/db.hpp"
#include "tests/viewer/console_support.hpp"
#include "viewer/core/mitretech.hpp"
#include "viewer/core/stats_run.hpp"
#include "viewer/core/summary.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace vt::viewer {
namespace {

namespace fs = std::filesystem;
using test::FakeConsole;

// Lets a test check some lines of a child's record without fixing the rest of it.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A fake console with the database in VORNE_TI_DB, and a way to write to that database.
class ItemRunsTest : public testing::Test {
 protected:
  // The statement fills the items table but does not create it, so the fake's database must
  // already have its schema. The five summaries are ordinary text, NULL, white space, text with
  // line breaks around it, and a blob that cannot be read as text. A failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    auto db = db::Database::open(m_fake.db_path().string());
    ASSERT_TRUE(db);
    m_db = std::move(db).value();
    ASSERT_TRUE(
        m_db.exec("INSERT INTO items(id, source, source_url, item_url, title, summary) VALUES "
                  "(1, 's', 'u', 'https://a/1', 'one', 'The stored summary.'), (2, 's', 'u', 'https://a/2', "
                  "'two', NULL), "
                  "(3, 's', 'u', 'https://a/3', 'three', '  \n\t '), (4, 's', 'u', 'https://a/4', 'four', "
                  "'\n\nPadded.\n\n'), "
                  "(5, 's', 'u', 'https://a/5', 'five', X'00ff')"));
  }
  // Since emplace leaves an existing key alone, a test that passes its own VORNE_TI_DB keeps it;
  // otherwise the fake's database is filled in.
  ConsoleEnv env(std::map<std::string, std::string> vars = {}) const {
    vars.emplace("VORNE_TI_DB", m_fake.db_path().string());
    return m_fake.env(std::move(vars));
  }
  // The viewer passes the child a resolved path, so expectations must resolve theirs too, or they
  // would differ wherever the temporary directory is reached through a symbolic link.
  std::string canonical_db() const { return fs::canonical(m_fake.db_path()).string(); }
  // The directory of the database, which the tests expect as the child's working directory.
  std::string data_dir() const { return fs::canonical(m_fake.db_path()).parent_path().string(); }

  // Declared before m_db so that it is destroyed after it: the connection closes while the fake
  // that provides the database file still exists.
  FakeConsole m_fake;
  db::Database m_db;
};

// After a successful child the summary comes from the database, not from the child's output. No
// usable text, whether NULL, blank or no row at all, gives one fixed sentence and still counts as
// success; a column that cannot be read is a failure.
TEST_F(ItemRunsTest, SummaryReadBack) {
  struct Case {
    int64_t id;
    TextResult want;
  };
  const std::vector<Case> cases = {
      {1, TextResult::success("The stored summary.")},
      {2, TextResult::success("Summary not available.")},   // NULL
      {3, TextResult::success("Summary not available.")},   // blanks and line breaks only
      {4, TextResult::success("\n\nPadded.\n\n")},          // shown as stored
      {99, TextResult::success("Summary not available.")},  // the row went away after the child
      {5, TextResult::failure("Summarized, but failed to read summary from DB: query summary: Invalid column "
                              "type Blob at index: 0, name: COALESCE(summary, '')")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_summarize_one(c.id, env()), c.want) << c.id;
  }
  // Even the run whose read fails has started its child, with the id as sole argument, the
  // database's directory as working directory and the resolved database path in its environment.
  EXPECT_TRUE(contains(
      m_fake.record("summarize-one"),
      fmt::format("argv: [summarize-one] [5]\ncwd: {}\nVORNE_TI_DB: {}\n", data_dir(), canonical_db())));
  // A negative id goes through unchanged as a plain argument.
  EXPECT_EQ(run_summarize_one(-7, env()).text, "Summary not available.");
  EXPECT_TRUE(contains(m_fake.record("summarize-one"), "argv: [summarize-one] [-7]\n"));
}

// A failed child is a failure with its status and the end of its standard error; everything
// it wrote goes to the viewer's standard error.
TEST_F(ItemRunsTest, SummaryChildFailure) {
  m_fake.mode("summarize-one",
              "outline=partial out\nerrline=[refs] pack skipped\nerrline=Error: no item with id 1\nexit=1\n");
  // Captures must not overlap, since googletest allows one stderr capture at a time. Each one is
  // ended with GetCapturedStderr before the next begins, even where the text is not needed.
  testing::internal::CaptureStderr();
  TextResult r = run_summarize_one(1, env());
  const std::string diag = testing::internal::GetCapturedStderr();
  // The result quotes standard error alone, with its final line break removed; the child's
  // standard output appears just in the diagnostic below.
  EXPECT_EQ(r, TextResult::failure(
                   "summarize-one failed (exit code: 1): [refs] pack skipped\nError: no item with id 1"));
  EXPECT_EQ(
      diag,
      "summarize-one failed (status exit code: 1):\nstderr: [refs] pack skipped\nError: no item with id "
      "1\n\nstdout: partial out\n\n");

  m_fake.mode("summarize-one", "signal=KILL\n");
  testing::internal::CaptureStderr();
  // With nothing on standard error the message ends after the status, without a colon.
  EXPECT_EQ(run_summarize_one(1, env()),
            TextResult::failure("summarize-one failed (killed by signal 9 (SIGKILL))"));
  testing::internal::GetCapturedStderr();

  // A long standard error is cut to its end, from a line start.
  std::string lines;
  // Each line is 26 bytes with its line break, as {:02} keeps the number at two digits. Forty of
  // them make 1040 bytes, well beyond the 460 that the whole message must stay under.
  for (int i = 0; i < 40; ++i) {
    lines += fmt::format("errline=[feeds] warning number {:02}\n", i);
  }
  m_fake.mode("summarize-one", lines + "errline=Error: database is locked\nexit=1\n");
  testing::internal::CaptureStderr();
  r = run_summarize_one(1, env());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.ok);
  // The ellipsis is followed by a whole line, which shows that the cut moved to a line start. The
  // warning's number is left open so that the test does not fix the exact limit.
  EXPECT_TRUE(r.text.starts_with("summarize-one failed (exit code: 1): \xE2\x80\xA6[feeds] warning number "))
      << r.text;
  EXPECT_TRUE(r.text.ends_with("\nError: database is locked")) << r.text;
  EXPECT_LT(r.text.size(), 460u);
}

TEST(StderrExcerpt, KeepsTheEnd) {
  EXPECT_EQ(stderr_excerpt("  \n"), "");
  EXPECT_EQ(stderr_excerpt("Error: x\n"), "Error: x");
  // The last 10 of 14 bytes begin at the line break before bbbb, so both later lines are kept. The
  // expected text is split into two literals because b is a hex digit and would otherwise be read
  // as part of the escape \xA6; the same goes for c below.
  EXPECT_EQ(stderr_excerpt("aaaa\nbbbb\ncccc", 10),
            "\xE2\x80\xA6"
            "bbbb\ncccc");
  // The last 8 bytes are bbbbb, a line break and cc. That begins inside a line, so the partial
  // line is dropped and just cc remains.
  EXPECT_EQ(stderr_excerpt("aaaa\nbbbbbb\ncc", 8),
            "\xE2\x80\xA6"
            "cc");  // from the next line start
  // No line start within the last bytes: cut at a character boundary.
  EXPECT_EQ(stderr_excerpt("x\xC3\xA9\xC3\xA9\xC3\xA9", 5), "\xE2\x80\xA6\xC3\xA9\xC3\xA9");
}

TEST_F(ItemRunsTest, SummaryFailuresBeforeTheChild) {
  const ConsoleEnv missing_db = m_fake.env({{"VORNE_TI_DB", m_fake.dir().file("absent.db").string()}});
  EXPECT_EQ(run_summarize_one(1, missing_db),
            TextResult::failure("DB not found at VORNE_TI_DB=" + m_fake.dir().file("absent.db").string()));
  const ConsoleEnv missing_cli = env({{"VORNE_TI_CLI", "/nowhere/vorne-ti"}});
  EXPECT_EQ(run_summarize_one(1, missing_cli),
            TextResult::failure("VORNE_TI_CLI missing: /nowhere/vorne-ti"));
  // An empty record shows that neither failure above got as far as starting the child.
  EXPECT_EQ(m_fake.record("summarize-one"), "");
  // A console program that cannot be started, and no retry.
  const fs::path not_executable = m_fake.dir().write("vorne-ti-plain", "#!/bin/sh\n");
  // The file exists, so resolving the path succeeds and the failure comes from the start itself.
  int runs = 0;
  ConsoleEnv counting = env({{"VORNE_TI_CLI", not_executable.string()}});
  // Copied before the member is replaced. If the lambda called counting.run instead, it would call
  // itself without end.
  auto run = counting.run;
  counting.run = [&](const process::ChildSpec& spec) {
    ++runs;
    return run(spec);
  };
  EXPECT_EQ(
      run_summarize_one(1, counting),
      TextResult::failure(fmt::format("spawn failed: {} (Permission denied)", not_executable.string())));
  EXPECT_EQ(runs, 1);
}

TEST_F(ItemRunsTest, TechniqueLinesFromTheTable) {
  // Rows are inserted out of order and must come back ordered by id. An empty or blank name leaves
  // the bare id, while other names are kept as stored: ' Ingress Tool Transfer ' gives two spaces
  // after T1105, the separator and its own. The row of item 2 must not appear.
  ASSERT_TRUE(m_db.exec(
      "INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES "
      "(1, 'T1059', 'Command and Scripting Interpreter'), (1, 'T1027', ''), (1, 'T1566.001', '  '), "
      "(1, 'T1105', ' Ingress Tool Transfer '), (2, 'T1003', 'OS Credential Dumping')"));
  // The child reports nothing inserted, yet four lines are expected: the table decides, not the
  // output.
  m_fake.mode("update-techniques", "out=Inserted 0 techniques\n");
  auto lines = run_update_techniques(1, env());
  ASSERT_TRUE(lines) << lines.error().message();
  EXPECT_EQ(*lines, (std::vector<std::string>{"T1027", "T1059 Command and Scripting Interpreter",
                                              "T1105  Ingress Tool Transfer ", "T1566.001"}));
  EXPECT_TRUE(contains(
      m_fake.record("update-techniques"),
      fmt::format("argv: [update-techniques] [1]\ncwd: {}\nVORNE_TI_DB: {}\n", data_dir(), canonical_db())));
  EXPECT_EQ(technique_count(*lines), 4u);
  // Nothing stored and nothing in the output.
  auto none = run_update_techniques(3, env());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::vector<std::string>{"No techniques found"});
  // The line "No techniques found" is a message in the list, so the count must treat it as zero,
  // not one.
  EXPECT_EQ(technique_count(*none), 0u);
}

TEST(TechniqueFallback, LinesOfTheOutput) {
  struct Case {
    std::string out;
    std::vector<std::string> want;
  };
  // An id is T and four digits, optionally with a dot and three more. In T1234.12 the suffix is
  // too short, so the match ends at T1234 and .12 x is taken for the name. The first id on a line
  // wins and the rest of the line becomes its name, trimmed and joined by one space, whatever
  // white space or carriage return stood there. Lines without an id are dropped.
  const std::vector<Case> cases = {
      {"Matched T1566.001 Spearphishing Attachment\n", {"T1566.001 Spearphishing Attachment"}},
      {"T1566.001\n", {"T1566.001"}},
      {"XT1234\n", {"T1234"}},  // the match need not start a word
      {"T12345\n", {}},         // no word boundary after four digits
      {"T1234.12 x\n", {"T1234 .12 x"}},
      {"T1059 and T1027 both\n", {"T1059 and T1027 both"}},  // one per line
      {"  T1003   OS Credential Dumping  \r\nInserted 2 techniques\r\n\n\nT1105\tIngress\n",
       {"T1003 OS Credential Dumping", "T1105 Ingress"}},
      {"Inserted 0 techniques\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(technique_lines_from_output(c.out), c.want) << c.out;
  }
}

TEST_F(ItemRunsTest, TechniqueRunFailures) {
  m_fake.mode("update-techniques", "out=some\nerr=Error: attack map missing\nexit=2\n");
  auto failed = run_update_techniques(1, env());
  ASSERT_FALSE(failed);
  // Unlike the summary run, this failure quotes both output streams, each under its own heading
  // and without its final line break.
  EXPECT_EQ(
      failed.error().message(),
      "update-techniques failed (exit: exit code: 2).\n--- stdout ---\nsome\n--- stderr ---\nError: attack "
      "map missing");
  EXPECT_EQ(run_update_techniques(1, env({{"VORNE_TI_CLI", "/nowhere/x"}})).error().message(),
            "Failed to resolve CLI path: VORNE_TI_CLI missing: /nowhere/x");
  EXPECT_EQ(run_update_techniques(1, m_fake.env({{"VORNE_TI_DB", "/nowhere/ti.db"}})).error().message(),
            "Failed to resolve DB path: DB not found at VORNE_TI_DB=/nowhere/ti.db");
  // The canonical form fails, the form without the prefix starts.
  ConsoleEnv prefixed = env({{"VORNE_TI_CLI", "vorne-ti"}});
  std::vector<std::string> programs;
  auto run = prefixed.run;
  prefixed.run = [&](const process::ChildSpec& spec) -> Result<process::ChildOutcome> {
    programs.push_back(spec.program);
    if (spec.program.starts_with("\\\\?\\")) {
      return Error("The system cannot find the path specified.");
    }
    process::ChildSpec real = spec;
    real.program = FakeConsole::program();
    return run(real);
  };
  // The capture copies the old function before the assignment replaces it, so base answers for
  // other variables without calling this lambda again.
  prefixed.env = [base = prefixed.env](const char* name) -> std::optional<std::string> {
    return std::string(name) == "VORNE_TI_CLI" ? std::optional<std::string>("\\\\?\\C:\\vorne-ti")
                                               : base(name);
  };
  m_fake.mode("update-techniques", "out=T1566 Phishing\n");
  EXPECT_EQ(run_update_techniques(1, prefixed).value_or(std::vector<std::string>{}),
            std::vector<std::string>{"T1566 Phishing"});
  EXPECT_EQ(programs, (std::vector<std::string>{"\\\\?\\C:\\vorne-ti", "C:\\vorne-ti"}));
  // Now both forms fail, and the message must name both attempts with their errors.
  prefixed.run = [](const process::ChildSpec&) -> Result<process::ChildOutcome> { return Error("gone"); };
  EXPECT_EQ(run_update_techniques(1, prefixed).error().message(),
            "Failed to spawn '\\\\?\\C:\\vorne-ti': gone (fallback 'C:\\vorne-ti': gone)");
  // A path without the prefix has no second form to try, so the message below has no fallback
  // part.
  prefixed.env = [base = env().env](const char* name) -> std::optional<std::string> {
    return std::string(name) == "VORNE_TI_CLI" ? std::optional<std::string>("vorne-ti") : base(name);
  };
  EXPECT_EQ(run_update_techniques(1, prefixed).error().message(), "Failed to spawn 'vorne-ti': gone");
}

// The table cannot be read after a successful child: the output's ids when it names any,
// else the read error, never "No techniques found".
TEST_F(ItemRunsTest, TechniqueTableUnreadable) {
  // Dropping the table makes the read fail after a child that succeeded.
  ASSERT_TRUE(m_db.exec("DROP TABLE item_techniques"));
  m_fake.mode("update-techniques", "out=Inserted 0 techniques\n");
  testing::internal::CaptureStderr();
  auto failed = run_update_techniques(1, env());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mitre: DB prepare failed: no such table: item_techniques\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "Failed to read techniques from DB: DB prepare failed: no such table: "
            "item_techniques");
  // The table is still missing; the one change is that the output now names an id, which turns the
  // failure into a result.
  m_fake.mode("update-techniques", "out=matched T1204.002 Malicious File\n");
  testing::internal::CaptureStderr();
  auto from_output = run_update_techniques(1, env());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(from_output.value_or(std::vector<std::string>{}),
            std::vector<std::string>{"T1204.002 Malicious File"});
}

TEST_F(ItemRunsTest, StatsRun) {
  m_fake.mode(
      "stats",
      "outline=[+] TI Stats (last 30 days, by ingestion time)\noutline= - Articles ingested: 3\nerr=noise\n");
  // The statistics run writes a line to standard error even when it succeeds, so each call is
  // captured.
  testing::internal::CaptureStderr();
  TextResult r = run_stats(30, true, env());
  const std::string diag = testing::internal::GetCapturedStderr();
  // The child's output is returned as written, final line break included, and its standard error
  // is left out on success.
  EXPECT_EQ(r,
            TextResult::success("[+] TI Stats (last 30 days, by ingestion time)\n - Articles ingested: 3\n"));
  EXPECT_EQ(diag, fmt::format("[stats] exe={} cwd={} db={} days=30 include_junk=true\n",
                              fs::canonical(FakeConsole::program()).string(), data_dir(), canonical_db()));
  EXPECT_TRUE(contains(m_fake.record("stats"),
                       fmt::format("argv: [stats] [--days] [30] [--include-junk]\ncwd: {}\nVORNE_TI_DB: {}\n",
                                   data_dir(), canonical_db())));
  testing::internal::CaptureStderr();
  (void)run_stats(1, false, env());
  testing::internal::GetCapturedStderr();
  // The line break right after [1] shows that --include-junk is left out when the flag is false.
  EXPECT_TRUE(contains(m_fake.record("stats"), "argv: [stats] [--days] [1]\n"));

  m_fake.mode("stats", "out=half\nerr=Error: boom\nexit=1\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_stats(14, false, env()),
            TextResult::failure("Stats failed (exit exit code: 1): Error: boom\nstdout: half"));
  m_fake.mode("stats", "badbytes=1\n");
  // Output that is not valid UTF-8 does not fail the run: U+FFFD, the bytes EF BF BD, stands in
  // for what cannot be decoded.
  EXPECT_EQ(run_stats(14, false, env()).text, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
  m_fake.mode("stats", "");
  // A child that succeeds without output gives an empty text, not a failure.
  EXPECT_EQ(run_stats(14, false, env()), TextResult::success(""));
  testing::internal::GetCapturedStderr();
}

TEST_F(ItemRunsTest, StatsFailuresBeforeTheChild) {
  struct Case {
    // An entry holding nullopt means the variable is unset, whereas a name not in the map falls
    // through to the normal environment. The map type thus keeps unset apart from set but empty,
    // and the two give different messages.
    std::map<std::string, std::optional<std::string>> vars;
    std::string text;
  };
  const std::string absent = m_fake.dir().file("absent.db").string();
  const std::vector<Case> cases = {
      {{{"VORNE_TI_DB", std::nullopt}}, "VORNE_TI_DB not set"},
      {{{"VORNE_TI_DB", absent}}, "DB not found at VORNE_TI_DB=" + absent},
      {{{"VORNE_TI_DB", ""}}, "DB not found at VORNE_TI_DB="},
      {{{"VORNE_TI_CLI", "/nowhere/vorne-ti"}}, "VORNE_TI_CLI points to missing file: /nowhere/vorne-ti"},
  };
  for (const Case& c : cases) {
    ConsoleEnv ce = env();
    ce.env = [vars = c.vars, base = ce.env](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it != vars.end() ? it->second : base(name);
    };
    EXPECT_EQ(run_stats(14, false, ce), TextResult::failure(c.text));
  }
  // All four cases stop before a child is started.
  EXPECT_EQ(m_fake.record("stats"), "");
  ConsoleEnv gone = env();
  // Here the paths resolve and the start itself fails, so the message names the resolved program.
  gone.run = [](const process::ChildSpec&) -> Result<process::ChildOutcome> {
    return Error("Permission denied");
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_stats(14, false, gone),
            TextResult::failure(fmt::format("spawn failed: {} (Permission denied)",
                                            fs::canonical(FakeConsole::program()).string())));
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vt::viewer
