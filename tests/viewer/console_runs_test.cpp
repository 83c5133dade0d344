/*
 * Tests how the viewer finds its console program and database, runs the program as a child process
 * and turns its exit status and output into one status text. FakeConsole supplies a folder with a
 * database and a script in place of the program: a test writes a mode for a subcommand, calls the
 * run function, then checks the text and what the script recorded. Variables, the executable's
 * path and, in one test, the process start are replaced through ConsoleEnv. FAKE_DIR and the
 * current directory belong to the whole process, so these tests cannot run side by side in one
 * process.
 */
#include "viewer/core/console_runs.hpp"

#include "tests/viewer/console_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace vt::viewer {
namespace {

namespace fs = std::filesystem;
using test::FakeConsole;

TEST(ExitStatus, Rendering) {
  struct Case {
    // The first member tells how to read the second: true makes it a signal number, false an exit
    // code.
    process::ChildExit exit;
    std::string text;
  };
  // The two codes with the top bit set are negative as int, so they are shown as unsigned hex in
  // lower case; 255 stays decimal.
  const std::vector<Case> cases = {
      {{false, 0}, "exit code: 0"},
      {{false, 1}, "exit code: 1"},
      {{false, 255}, "exit code: 255"},
      {{false, static_cast<int>(0x80000000u)}, "exit code: 0x80000000"},
      {{false, static_cast<int>(0xC0000005u)}, "exit code: 0xc0000005"},
      {{true, 9}, "killed by signal 9 (SIGKILL)"},
      {{true, 15}, "killed by signal 15 (SIGTERM)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_exit_status(c.exit), c.text);
  }
}

// A set VORNE_TI_CLI is checked for existence when it has a directory part or an extension, and is
// then returned as an absolute path. That is why "vorne-ti" passes through untouched while
// "./vorne-ti" is reported missing. An unset variable leads to the folder of the viewer's own
// executable.
TEST(ConsoleLocator, CliPath) {
  FakeConsole fake;
  const fs::path bin = fake.dir().file("bin");
  // The folder starts without a console program, so the unset case in the table fails; the program
  // is written only after the loop.
  fs::create_directory(bin);
  fake.dir().write("tool.exe", "");
  fake.dir().write("dotted.", "");
  const std::string missing_beside = (bin / "vorne-ti").string();
  auto old = fs::current_path();
  // The relative values in the table are looked up from here. The old directory is put back at the
  // end, because the setting outlives the test.
  fs::current_path(fake.dir().path());
  struct Case {
    std::optional<std::string> value;
    std::string expected;  // the path, or the error text
    bool ok;
  };
  const std::vector<Case> cases = {
      {std::string("vorne-ti"), "vorne-ti", true},  // bare name: left to PATH search
      {std::string(""), "", true},                  // empty: the start will fail
      {std::string(".hidden"), ".hidden", true},    // a leading dot is no extension
      {std::string("tool.exe"), fake.dir().file("tool.exe").string(), true},
      {std::string("dotted."), fake.dir().file("dotted.").string(), true},  // empty extension counts
      {std::string("absent.exe"), "VORNE_TI_CLI missing: absent.exe", false},
      {std::string("./vorne-ti"), "VORNE_TI_CLI missing: ./vorne-ti", false},
      {std::nullopt, "CLI not found next to app: " + missing_beside + " (or set VORNE_TI_CLI to full path)",
       false},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> vars;
    viewer::ConsoleEnv ce = fake.env();
    // fake.env() fills in the fake program when VORNE_TI_CLI is not given, so it cannot express an
    // unset variable. This lookup can.
    ce.env = [&](const char* name) -> std::optional<std::string> {
      return std::string(name) == "VORNE_TI_CLI" ? c.value : std::nullopt;
    };
    auto r = resolve_cli_path(ce);
    EXPECT_EQ(r.has_value(), c.ok) << c.value.value_or("(unset)");
    // One column holds either the path or the error text; the check above tells which of the two
    // was produced.
    EXPECT_EQ(r ? *r : r.error().message(), c.expected) << c.value.value_or("(unset)");
  }
  // The console program beside the viewer, made canonical.
  fake.dir().write("bin/vorne-ti", "");
  viewer::ConsoleEnv beside = fake.env();
  // With no variable set the search goes to the executable's folder: the fake viewer is
  // bin/vorne-ti-ui, so bin/vorne-ti is found.
  beside.env = [](const char*) { return std::optional<std::string>(); };
  EXPECT_EQ(resolve_cli_path(beside).value_or(""), fs::canonical(bin / "vorne-ti").string());
  // The console program is still in place, but without the executable's path its folder is
  // unknown, and the cause is passed on in the message.
  beside.executable = []() -> Result<fs::path> { return Error("No such file or directory"); };
  EXPECT_EQ(resolve_cli_path(beside).error().message(), "current_exe failed: No such file or directory");
  fs::current_path(old);
}

TEST(ConsoleLocator, DatabasePathForChildren) {
  FakeConsole fake;
  viewer::ConsoleEnv ce = fake.env();
  ce.env = [&](const char* name) -> std::optional<std::string> {
    return std::string(name) == "VORNE_TI_DB" ? std::optional<std::string>(fake.db_path().string())
                                              : std::nullopt;
  };
  // The result is canonical, so it stays valid when the child starts in another working directory.
  EXPECT_EQ(resolve_db_path(ce).value_or(""), fs::canonical(fake.db_path()));
  // An empty value counts as set: it is reported as a path that was not found, and the file next
  // to the executable is not tried.
  ce.env = [](const char* name) -> std::optional<std::string> {
    return std::string(name) == "VORNE_TI_DB" ? std::optional<std::string>("") : std::nullopt;
  };
  EXPECT_EQ(resolve_db_path(ce).error().message(), "DB not found at VORNE_TI_DB=");
  // Now the file next to the executable is looked for. The fake keeps its database in data/, not
  // bin/, so the search fails and names the place it expected.
  ce.env = [](const char*) { return std::optional<std::string>(); };
  EXPECT_EQ(resolve_db_path(ce).error().message(),
            "VORNE_TI_DB not set and ti.db not found next to the executable (expected: " +
                fake.dir().file("bin/ti.db").string() + ")");
  // A bare file name has an empty parent path, which cannot serve as a working directory, so "."
  // stands in for it.
  EXPECT_EQ(child_working_dir("ti.db"), fs::path("."));
  EXPECT_EQ(child_working_dir("/data/x/ti.db"), fs::path("/data/x"));
}

TEST(ConsoleRuns, IngestAndEnrichmentOutcomes) {
  FakeConsole fake;
  const std::string db = fake.db_path().string();
  struct Case {
    std::string mode;
    bool ok;
    std::string text;
  };
  // Success ignores both streams, even when standard error has text. Failure quotes both, and a
  // stream without output keeps its label with nothing after it. "exit exit code" is the exact
  // text: the message has its own "exit" before the rendered status. Bytes that are not valid
  // UTF-8 become replacement characters, two of them in the last case.
  const std::vector<Case> ingest = {
      {"out=fine\nerr=noise\n", true, " \xE2\x9C\x94 Ingest completed"},
      {"out=partial\nerr=feed down\nexit=3\n", false,
       "Ingest failed (exit exit code: 3): stdout: partial\nstderr: feed down"},
      {"out=before\nsignal=KILL\n", false,
       "Ingest failed (exit killed by signal 9 (SIGKILL)): stdout: before\nstderr: "},
      {"badbytes=1\nexit=1\n", false,
       "Ingest failed (exit exit code: 1): stdout: ok \xEF\xBF\xBD\xEF\xBF\xBD end\nstderr: "},
  };
  for (const Case& c : ingest) {
    SCOPED_TRACE(c.mode);
    // Each pass overwrites the mode file for the same subcommand, so it must be written before the
    // run it is meant for.
    fake.mode("ingest-yesterday-only", c.mode);
    TextResult r = run_ingest_yesterday(fake.db_path(), fake.env());
    EXPECT_EQ(r, (TextResult{c.ok, c.text}));
  }
  const std::string rec = fake.record("ingest-yesterday-only");
  // The subcommand is the only argument. The database reaches the child through VORNE_TI_DB, and
  // its folder becomes the working directory. The record from "start:" on is left out of the
  // comparison.
  EXPECT_EQ(rec.substr(0, rec.find("start:")),
            fmt::format("argv: [ingest-yesterday-only]\ncwd: {}\nVORNE_TI_DB: {}\n",
                        fake.db_path().parent_path().string(), db));

  // A skipped enrichment still exits with 0, so it is reported as completed, and the child's
  // explanation does not appear in the status.
  fake.mode("enrich-iocs", "out=No VT or URLHaus API keys configured; skipping IOC enrichment.\n");
  EXPECT_EQ(run_enrich_iocs(fake.db_path(), fake.env()), TextResult::success("Enrichment completed"));
  fake.mode("enrich-iocs", "err=quota\nexit=2\n");
  EXPECT_EQ(run_enrich_iocs(fake.db_path(), fake.env()),
            TextResult::failure("Enrichment failed (exit exit code: 2): stdout: \nstderr: quota"));
}

TEST(ConsoleRuns, TheChildGetsTheViewersDatabaseAsAnAbsolutePath) {
  FakeConsole fake;
  auto old = fs::current_path();
  // Seen from here "data/ti.db" is right, but the child runs inside data, where the same text
  // would mean data/data/ti.db.
  fs::current_path(fake.dir().path());
  // A relative path and the child's working directory (the database's folder) must still
  // name the same file.
  TextResult r = run_ingest_yesterday("data/ti.db", fake.env());
  fs::current_path(old);
  EXPECT_TRUE(r.ok) << r.text;
  const std::string rec = fake.record("ingest-yesterday-only");
  EXPECT_NE(rec.find("cwd: " + fake.dir().file("data").string() + "\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find("VORNE_TI_DB: " + fake.db_path().string() + "\n"), std::string::npos) << rec;
}

TEST(ConsoleRuns, FailuresBeforeTheChild) {
  FakeConsole fake;
  // Written without execute permission: the file exists, so it gets past the lookup, and the
  // system refuses it only when it is started.
  const fs::path not_exec = fake.dir().write("plain.sh", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::string name;
    // Without VORNE_TI_CLI in this map the fake program is used, so the database cases fail
    // because of the database alone.
    std::map<std::string, std::string> vars;
    fs::path db;
    std::string text;
  };
  // A missing database is reported under the name VORNE_TI_DB even when the path came in as the
  // argument. The folder used as a database does exist, so it passes that check and fails in the
  // open that follows.
  const std::vector<Case> cases = {
      {"console missing",
       {{"VORNE_TI_CLI", "/nope/vorne-ti"}},
       fake.db_path(),
       "CLI resolve error: VORNE_TI_CLI missing: /nope/vorne-ti"},
      {"database missing",
       {},
       fake.dir().file("gone.db"),
       "VORNE_TI_DB='" + fake.dir().file("gone.db").string() + "' does not exist."},
      {"VORNE_TI_DB wins",
       {{"VORNE_TI_DB", fake.dir().file("other.db").string()}},
       fake.db_path(),
       "VORNE_TI_DB='" + fake.dir().file("other.db").string() + "' does not exist."},
      {"database cannot be opened",
       {},
       fake.dir().path(),
       "Failed to open DB '" + fake.dir().path().string() + "': unable to open database file"},
      {"not executable",
       {{"VORNE_TI_CLI", not_exec.string()}},
       fake.db_path(),
       "Spawn failed for '" + not_exec.string() +
           "': Permission denied (cwd: " + fake.dir().file("data").string() + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextResult r = run_ingest_yesterday(c.db, fake.env(c.vars));
    EXPECT_EQ(r, TextResult::failure(c.text));
  }
  // The fake leaves a record when it runs, so an empty one shows that no case got as far as a
  // working child.
  EXPECT_EQ(fake.record("ingest-yesterday-only"), "");
}

// Both pipes filled at once must not stall the run; a big output is cut in the status text and
// written whole to standard error.
TEST(ConsoleRuns, FloodedPipesAndCappedOutput) {
  FakeConsole fake;
  // 10 MiB is far more than a pipe holds. A parent that read one stream to its end before touching
  // the other would wait forever, with the child blocked on the full second pipe.
  fake.mode("ingest-yesterday-only", "flood=10485760\n");
  EXPECT_EQ(run_ingest_yesterday(fake.db_path(), fake.env()),
            TextResult::success(" \xE2\x9C\x94 Ingest completed"));

  fake.mode("ingest-yesterday-only", "flood=100000\nexit=1\n");
  testing::internal::CaptureStderr();
  TextResult r = run_ingest_yesterday(fake.db_path(), fake.env());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok);
  // Each stream is cut on its own. Of 100000 bytes 98000 are counted as left out, so the expected
  // text fits only a cap of 2000 bytes.
  const std::string o_cap = std::string(k_status_output_cap, 'o') + "… [98000 more bytes on standard error]";
  const std::string e_cap = std::string(k_status_output_cap, 'e') + "… [98000 more bytes on standard error]";
  EXPECT_EQ(r.text, "Ingest failed (exit exit code: 1): stdout: " + o_cap + "\nstderr: " + e_cap);
  // Standard error gets the same message without any cut, closed by a newline.
  EXPECT_EQ(err, "Ingest failed (exit exit code: 1): stdout: " + std::string(100000, 'o') +
                     "\nstderr: " + std::string(100000, 'e') + "\n");
}

TEST(ConsoleRuns, PrefixRetry) {
  FakeConsole fake;
  viewer::ConsoleEnv ce = fake.env();
  std::vector<std::string> programs;
  // The first call fails and later ones succeed. The length of the list serves as the call
  // counter, so clearing the list makes the next call fail again.
  ce.run = [&](const process::ChildSpec& spec) -> Result<process::ChildOutcome> {
    programs.push_back(spec.program);
    if (programs.size() == 1) {
      return Error("The system cannot find the file specified.");
    }
    return process::ChildOutcome{};
  };
  bool retried = false;
  auto r =
      run_with_prefix_retry(ce, process::ChildSpec{"\\\\?\\C:\\tools\\vorne-ti.exe", {}, {}, {}}, retried);
  EXPECT_TRUE(r);
  EXPECT_TRUE(retried);
  EXPECT_EQ(programs,
            (std::vector<std::string>{"\\\\?\\C:\\tools\\vorne-ti.exe", "C:\\tools\\vorne-ti.exe"}));

  // No prefix: no second try.
  programs.clear();
  // The flag is still true from the run above, so the check below also shows that it is set back
  // when there is no retry.
  auto plain = run_with_prefix_retry(ce, process::ChildSpec{"vorne-ti", {}, {}, {}}, retried);
  EXPECT_FALSE(plain);
  EXPECT_FALSE(retried);
  EXPECT_EQ(programs.size(), 1u);

  // Both attempts fail: the message names both.
  ce.run = [](const process::ChildSpec&) -> Result<process::ChildOutcome> { return Error("gone"); };
  // The message gives the path as it was passed in with its error first, then the shortened name
  // with the error of the second attempt.
  auto both = run_with_prefix_retry(ce, process::ChildSpec{"\\\\?\\X", {}, {}, {}}, retried);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "Spawn failed for '\\\\?\\X': gone (fallback 'X': gone)");
}

TEST(ConsoleRuns, StixExport) {
  FakeConsole fake;
  const std::string cwd = fake.db_path().parent_path().string();
  fake.mode("export-stix", "out=[+] Exported STIX 2.1 bundle: exports/iocs_stix.json\n");
  StixExportResult ok = run_export_stix(fake.db_path(), fake.env());
  // The folder named is the child's working directory, not the file path the child printed.
  EXPECT_EQ(ok.text, TextResult::success("\xE2\x9C\x94 STIX export completed to " + cwd));
  EXPECT_EQ(ok.open_folder, std::optional<fs::path>(cwd));
  EXPECT_NE(fake.record("export-stix").find("argv: [export-stix]\n"), std::string::npos);

  fake.mode("export-stix", "out=ignored\nerr=disk full\nexit=1\n");
  // Unlike ingest, a failed export quotes only standard error and drops "ignored". It adds the
  // resolved program and the working directory instead.
  StixExportResult bad = run_export_stix(fake.db_path(), fake.env());
  EXPECT_EQ(bad.text,
            TextResult::failure("Export failed (status exit code: 1): disk full\n(cli: " +
                                fs::canonical(FakeConsole::program()).string() + " | cwd: " + cwd + ")"));
  // A folder to open is handed back after a success only.
  EXPECT_FALSE(bad.open_folder);

  // A bare name passes the lookup unchecked, so a program that does not exist is noticed only at
  // the start. The wording differs from ingest: no quotes around the name.
  StixExportResult spawn = run_export_stix(fake.db_path(), fake.env({{"VORNE_TI_CLI", "no-such-program"}}));
  EXPECT_EQ(
      spawn.text,
      TextResult::failure("Spawn failed for no-such-program: No such file or directory (cwd: " + cwd + ")"));
}

}  // namespace
}  // namespace vt::viewer
