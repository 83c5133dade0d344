/*
 * Runs the built program as a child process and checks what a user sees of its command line: exit
 * status, stdout and stderr. The first test walks a table of exact messages, the second checks
 * that valid lines get past the parser, and the third compares help pages reached by different
 * routes. They all go through run(), which keeps one temporary folder for the whole test process,
 * so files left by one run are there for the next.
 */
#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::test {
namespace {

enum class On { out, err };

// One row of the table, filled by position, so the field order matters. Rows that need no special
// environment stop after the text.
struct BinaryCase {
  std::vector<std::string> args;
  int status;
  On stream;             // where the text appears; the other stream stays empty
  std::string contains;  // text that must appear on that stream
  // Nothing removes the variable from the child, while an empty string sets it to empty; the two
  // taxii-ingest usage rows cover both.
  std::map<std::string, std::optional<std::string>> env = {};
};

// Joins without quoting, so the result is a label for failure output and not a line to paste into
// a shell.
std::string shown(const std::vector<std::string>& args) {
  return fmt::format("vorne-ti {}", fmt::join(args, " "));
}

using EnvMap = std::map<std::string, std::optional<std::string>>;

// In a folder of its own with a feed list, and with a database there unless a case sets
// VORNE_TI_DB itself: a run never touches the database beside the executable.
RunResult run(const std::vector<std::string>& args, EnvMap env = {}) {
  // Static, so the folder is made on the first call and must come before the two files written
  // into it.
  static TempDir cwd;
  static const auto feeds = cwd.write("feeds.yaml", "feeds:\n  - https://example.test/feed\n");
  static const auto attack_map =
      cwd.write("attack_map.yaml", "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
  // try_emplace leaves an entry the case already has, even one holding nothing. Plain assignment
  // would overwrite it, and the rows that remove or empty the variable would test nothing.
  env.try_emplace("VORNE_TI_DB", (cwd.path() / "ti.db").string());
  return run_program(vorne_ti_path(), args, RunOptions{env, cwd.path()});
}

// A std::string rather than a literal, so that rows can append it with +; adjacent literals in a
// row are joined before that.
const std::string k_hint = "\n\nFor more information, try '--help'.\n";

TEST(CliBinary, ExitStatusStreamAndMessage) {
  // Status 0 is a page that was asked for, 2 a line the parser refused, and 1 a run that started
  // and then failed. Values sit just past a limit where there is one: 256 is refused because
  // --max-results ends at 255. A detached -3 is not taken as the value of --days, hence "a value
  // is required".
  const std::vector<BinaryCase> cases = {
      {{"--version"}, 0, On::out, "vorne-ti v1.4.3\n"},
      {{"-V"}, 0, On::out, "vorne-ti v1.4.3\n"},
      {{},
       2,
       On::err,
       "Vorne Cyber Threat Intelligence\n\nUsage: vorne-ti [OPTIONS] <COMMAND>\n\nCommands:\n"},
      {{"--help"},
       0,
       On::out,
       "Vorne Cyber Threat Intelligence\n\nUsage: vorne-ti [OPTIONS] <COMMAND>\n\nCommands:\n"},
      {{"help", "add-tag"}, 0, On::out, "Add a tag to an item\n\nUsage: vorne-ti add-tag [OPTIONS]"},
      {{"--db", "other.db"},
       2,
       On::err,
       "error: 'vorne-ti' requires a subcommand but one was not provided\n  [subcommands: ingest, list,"},
      {{"nope"},
       2,
       On::err,
       "error: unrecognized subcommand 'nope'\n\nUsage: vorne-ti [OPTIONS] <COMMAND>" + k_hint},
      {{"list", "--db", "x.db"},
       2,
       On::err,
       "error: unexpected argument '--db' found\n\nUsage: vorne-ti list [OPTIONS]" + k_hint},
      {{"list", "--version"}, 2, On::err, "error: unexpected argument '--version' found\n"},
      {{"retain", "extra"},
       2,
       On::err,
       "error: unexpected argument 'extra' found\n\nUsage: vorne-ti retain" + k_hint},
      {{"stats", "--days"},
       2,
       On::err,
       "error: a value is required for '--days <DAYS>' but none was supplied\n"},
      {{"stats", "--days", "-3"},
       2,
       On::err,
       "error: a value is required for '--days <DAYS>' but none was supplied\n"},
      {{"ingest", "--concurrency", "-1"},
       2,
       On::err,
       "error: a value is required for '--concurrency <CONCURRENCY>' but none was supplied\n"},
      {{"summarize-one", "abc"},
       2,
       On::err,
       "error: invalid value 'abc' for '<ID>': invalid digit found in string\n\nUsage: vorne-ti "
       "summarize-one <ID>" +
           k_hint},
      {{"list", "--limit", "99999999999999999999"},
       2,
       On::err,
       "error: invalid value '99999999999999999999' for '--limit <LIMIT>': number too large to fit in target "
       "type\n"},
      {{"ingest-twitter", "--max-results", "256"},
       2,
       On::err,
       "error: invalid value '256' for '--max-results <MAX_RESULTS>': 256 is not in 0..=255\n"},
      {{"add-tag", "--item-url", "u"},
       2,
       On::err,
       "error: the following required arguments were not provided:\n  --name <NAME>\n\n"
       "Usage: vorne-ti add-tag [OPTIONS] --item-url <ITEM_URL> --name <NAME>" +
           k_hint},
      {{"ingest-other", "--dir", "rules"},
       2,
       On::err,
       "error: the following required arguments were not provided:\n  --kind <KIND>\n"},
      {{"summarize-one"}, 2, On::err, "error: the following required arguments were not provided:\n  <ID>\n"},
      {{"ioc-add", "1.2.3.4", "ip", "x"},
       2,
       On::err,
       "error: invalid value 'x' for '[ITEM_ID]': invalid digit found in string\n"},
      {{"list", "--limit", "5", "--limit", "6"},
       2,
       On::err,
       "error: the argument '--limit <LIMIT>' cannot be used multiple times\n"},
      {{"list", "--include-junk=false"},
       2,
       On::err,
       "error: unexpected value 'false' for '--include-junk' found; no more were expected\n"},
      {{"taxii-ingest"},
       2,
       On::err,
       "error: the following required arguments were not provided:\n  --db-path <DB_PATH>\n",
       {{"VORNE_TI_DB", std::nullopt}}},
      {{"taxii-ingest"},
       2,
       On::err,
       "error: the following required arguments were not provided:\n",
       {{"VORNE_TI_DB", ""}}},
      // Command lines that parse go on to the run.
      {{"--db", "x.db", "ingest-stix", "missing.json"}, 1, On::err, "Error: read STIX file: missing.json\n"},
      // The server is a closed loopback port: the pull fails at its first request.
      {{"taxii-ingest", "--server", "http://127.0.0.1:9/"},
       1,
       On::err,
       "Error: error sending request for url (http://127.0.0.1:9/)\n"},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    RunResult r = run(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Both branches name members of r, so these are references to its strings and r must outlive
    // them.
    const std::string& text = c.stream == On::out ? r.out : r.err;
    const std::string& other = c.stream == On::out ? r.err : r.out;
    EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    // Runs that end with 1 got beyond the parser, so their other stream is left unchecked; for 0
    // and 2 it must be empty.
    if (c.status != 1) {
      EXPECT_EQ(other, "");
    }
  }
}

// Lines the parser must accept get past it to the start-up and the arm, whatever the arm then
// says; only subcommands that stay on the local database are run here.
TEST(CliBinary, AcceptedLinesAreNoUsageErrors) {
  // The negative number is attached with "=" here, since the detached form is refused in the table
  // above.
  const std::vector<std::vector<std::string>> cases = {
      {"--db", "x.db", "list"},
      {"stats", "--days=-3", "--include-junk"},
      {"add-tag", "--item-url", "u", "--name", "n"},
      {"add-artifact", "--item-url", "u", "--kind", "k"},
      {"export-artifacts", "--kind", "sigma"},
      {"ioc-add", "1.2.3.4", "ip", "7"},
      {"backfill-tags", "30"},
      {"ingest-stix", "bundle.json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(shown(args));
    RunResult r = run(args);
    // Status 1 is allowed: bundle.json, for one, is not among the files run() writes.
    EXPECT_NE(r.status, 2) << r.err;
    // The search is case-sensitive: it finds the parser's "error: " but not the "Error: " that
    // opens the report of a failed run.
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage: "), std::string::npos) << r.err;
  }
}

// The page for a bare call goes to stderr and the one for --help to stdout, so the comparison
// crosses the streams.
TEST(CliBinary, SamePagesOnBothRoutes) {
  RunResult bare = run({});
  RunResult help = run({"--help"});
  EXPECT_EQ(bare.err, help.out);
  // The text spans two lines, which fixes the order of the entries and the column where
  // descriptions start.
  EXPECT_NE(
      help.out.find("\n  reset-db                 Drop all tables and start fresh (DANGEROUS)\n"
                    "  help                     Print this message or the help of the given subcommand(s)\n"),
      std::string::npos);
  EXPECT_NE(
      help.out.find("      --timeout <TIMEOUT>          HTTP request timeout (seconds) [default: 30]\n"),
      std::string::npos);

  RunResult by_help = run({"help", "add-tag"});
  RunResult by_flag = run({"add-tag", "--help"});
  EXPECT_EQ(by_help.status, 0);
  EXPECT_EQ(by_flag.status, 0);
  EXPECT_EQ(by_help.out, by_flag.out);
  EXPECT_NE(by_help.out.find("--kind <KIND>          [default: custom]"), std::string::npos) << by_help.out;
}

}  // namespace
}  // namespace vt::test
