/*
 * Drives the command-line parser with tables of argument lists and checks both outcomes: a filled
 * Cli, or a ParseExit holding text, stream and status. Variables come from a map given with the
 * case, not from the real environment. Usage errors go to stderr with status 2, and requested help
 * or version pages go to stdout with status 0. Choosing a page and wording it are tested apart:
 * the parse tests compare with the page functions, and the help tests compare those functions with
 * literal text. Wrapping and value conversion are also called directly.
 */
#include "engine/cli/cli.hpp"
#include "engine/cli/definition.hpp"
#include "engine/cli/help.hpp"
#include "engine/cli/values.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>

namespace vt::cli {
namespace {

using Env = std::map<std::string, std::string>;

// The map is moved into the closure, so the lookup owns its variables. An absent name gives
// nullopt, while one set to an empty string gives that empty string, so the parser itself has to
// decide what an empty VORNE_TI_DB means.
EnvLookup env_of(Env vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) {
      return std::nullopt;
    }
    return it->second;
  };
}

std::string shown(const std::vector<std::string>& args) {
  return fmt::format("vorne-ti {}", fmt::join(args, " "));
}

// One command line that must parse, with a check on the part of the result that matters. Rows
// without an env run with no variables set.
struct AcceptCase {
  std::vector<std::string> args;
  std::function<void(const Cli&)> check;
  Env env = {};
};

// Gives the parsed command as type S, as a reference into cli. If another subcommand was parsed,
// it records a failure and returns a shared default object, so the reference is still valid and
// the remaining checks of the row run.
template <typename S>
const S& as(const Cli& cli) {
  static const S empty{};
  const S* s = std::get_if<S>(&cli.command);
  if (s == nullptr) {
    ADD_FAILURE() << "other subcommand: " << subcommand_name(cli.command);
    return empty;
  }
  return *s;
}

TEST(CliParse, AcceptedCommandLines) {
  // A value may follow a space or an equals sign, and --db= gives an empty path rather than a
  // missing one. For --db-path, VORNE_TI_DB meets the requirement, but a value on the command line
  // wins over it. The last row uses 18446744073709551615, the largest 64-bit unsigned number; one
  // more is refused in UsageErrors.
  const std::vector<AcceptCase> cases = {
      {{"--db", "x.db", "list"}, [](const Cli& c) { EXPECT_EQ(c.db, "x.db"); }},
      {{"--db=", "list"}, [](const Cli& c) { EXPECT_EQ(c.db, ""); }},
      {{"--timeout", "5", "ingest"},
       [](const Cli& c) {
         // Placed before the subcommand, --timeout belongs to the global options, and ingest keeps
         // its own default of 20. The next row shows the reverse.
         EXPECT_EQ(c.timeout, 5u);
         EXPECT_EQ(as<Ingest>(c).timeout, 20u);
       }},
      {{"ingest", "--timeout", "5"},
       [](const Cli& c) {
         EXPECT_EQ(c.timeout, 30u);
         EXPECT_EQ(as<Ingest>(c).timeout, 5u);
       }},
      {{"--concurrency=2", "--feeds", "f.yaml", "--sources", "s.yaml", "ingest-yesterday-only"},
       [](const Cli& c) {
         EXPECT_EQ(c.concurrency, 2u);
         EXPECT_EQ(c.feeds, "f.yaml");
         EXPECT_EQ(c.sources, "s.yaml");
       }},
      {{"ingest", "--concurrency", "0"}, [](const Cli& c) { EXPECT_EQ(as<Ingest>(c).concurrency, 0u); }},
      {{"stats", "--days=-3"}, [](const Cli& c) { EXPECT_EQ(as<Stats>(c).days, -3); }},
      {{"stats", "--days", "+4", "--include-junk"},
       [](const Cli& c) {
         // A leading plus is part of a valid number. The row above needs the equals sign for its
         // minus, since --days -3 is refused as a missing value.
         EXPECT_EQ(as<Stats>(c).days, 4);
         EXPECT_TRUE(as<Stats>(c).include_junk);
       }},
      {{"ingest-twitter", "--max-results", "255"},
       [](const Cli& c) { EXPECT_EQ(as<IngestTwitter>(c).max_results, 255); }},
      {{"ingest-twitter", "--max-results=0"},
       [](const Cli& c) { EXPECT_EQ(as<IngestTwitter>(c).max_results, 0); }},
      {{"ingest-twitter-users", "--exclude-retweets", "--exclude-replies"},
       [](const Cli& c) {
         // Both flags are true by default, so giving them yields the same command as leaving them
         // out.
         EXPECT_EQ(as<IngestTwitterUsers>(c),
                   (IngestTwitterUsers{"twitter.yaml", std::nullopt, 5, true, true, 3, 20}));
       }},
      {{"ioc-add", "1.2.3.4", "ip", "7"},
       [](const Cli& c) {
         // Words without dashes fill the fields in order: value, type, item id. In the next row a
         // lone -- lets the value itself begin with a dash.
         EXPECT_EQ(as<IocAdd>(c), (IocAdd{"1.2.3.4", "ip", 7}));
       }},
      {{"ioc-add", "--", "-1.2.3.4"}, [](const Cli& c) { EXPECT_EQ(as<IocAdd>(c).value, "-1.2.3.4"); }},
      {{"backfill-tags", "30"}, [](const Cli& c) { EXPECT_EQ(as<BackfillTags>(c).days, 30); }},
      {{"add-tag", "--name", "apt", "--item-url=https://x/a?b=c", "--kind", ""},
       [](const Cli& c) {
         // Only the first equals sign separates name from value, so the one inside the URL
         // survives. An empty --kind replaces the default custom instead of falling back to it.
         EXPECT_EQ(as<AddTag>(c), (AddTag{"https://x/a?b=c", "apt", ""}));
       }},
      {{"auto-export", "--webhook-header", "A: 1", "--webhook-header=B: 2", "--webhook-url", "http://h/"},
       [](const Cli& c) {
         // This option may be repeated and collects its values in the order given, whereas --db or
         // --limit given twice is an error.
         EXPECT_EQ(as<AutoExport>(c).webhook_header, (std::vector<std::string>{"A: 1", "B: 2"}));
         EXPECT_EQ(as<AutoExport>(c).webhook_url, "http://h/");
       }},
      {{"taxii-serve", "--api-key", "k", "--db-path", "d.db", "--bind", "0.0.0.0:9"},
       [](const Cli& c) {
         EXPECT_EQ(as<TaxiiServe>(c).args, (TaxiiServeArgs{"0.0.0.0:9", "k", "d.db"}));
       }},
      {{"taxii-ingest"},
       [](const Cli& c) { EXPECT_EQ(as<TaxiiIngest>(c).db_path, "/env/ti.db"); },
       {{"VORNE_TI_DB", "/env/ti.db"}}},
      {{"taxii-ingest", "--db-path", "cli.db"},
       [](const Cli& c) { EXPECT_EQ(as<TaxiiIngest>(c).db_path, "cli.db"); },
       {{"VORNE_TI_DB", "/env/ti.db"}}},
      {{"ingest-stix", "bundle.json", "--source", "S"},
       [](const Cli& c) {
         EXPECT_EQ(as<IngestStix>(c), (IngestStix{"bundle.json", "S", "file://local"}));
       }},
      {{"list", "--limit", "18446744073709551615"},
       [](const Cli& c) { EXPECT_EQ(as<List>(c).limit, 18446744073709551615u); }},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    ParseOutcome outcome = parse_cli(c.args, env_of(c.env));
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
      ADD_FAILURE() << exit->text;
      // Reading a Cli out of an exit would throw and end the whole test, so only this row is given
      // up.
      continue;
    }
    c.check(std::get<Cli>(outcome));
  }
}

// One command line that must be refused, with the two parts of the report that vary from row to
// row: the first line and the usage line.
struct RejectCase {
  std::vector<std::string> args;
  std::string message;  // the line after "error: " (the first line of the report)
  std::string usage;    // the usage line named in the report
  Env env = {};
};

TEST(CliParse, UsageErrors) {
  // Errors met before a subcommand is known show this general usage line; later ones show that of
  // the subcommand.
  const std::string top = "vorne-ti [OPTIONS] <COMMAND>";
  // A global option after the subcommand is unknown there unless the subcommand has one of its
  // own, so list --db fails. After a space, a word such as -1 is not taken as a value:
  // --concurrency -1 counts as having none, whereas --concurrency=-1 reaches the number conversion
  // and fails there. A lone dash is an ordinary word and does reach the conversion. Limits are
  // tested one step outside: 256 for 0..=255, and -9223372036854775809, one below the smallest
  // 64-bit signed number.
  const std::vector<RejectCase> cases = {
      {{"--db", "other.db"}, "'vorne-ti' requires a subcommand but one was not provided", top},
      {{"bogus"}, "unrecognized subcommand 'bogus'", top},
      {{"--bogus", "list"}, "unexpected argument '--bogus' found", top},
      {{"-x"}, "unexpected argument '-x' found", top},
      {{"--db"}, "a value is required for '--db <DB>' but none was supplied", top},
      {{"--db", "a", "--db", "b", "list"}, "the argument '--db <DB>' cannot be used multiple times", top},
      {{"--concurrency", "x", "list"},
       "invalid value 'x' for '--concurrency <CONCURRENCY>': invalid digit found in string",
       top},
      {{"--version=1"}, "unexpected value '1' for '--version' found; no more were expected", top},
      {{"list", "--db", "x.db"}, "unexpected argument '--db' found", "vorne-ti list [OPTIONS]"},
      {{"list", "--version"}, "unexpected argument '--version' found", "vorne-ti list [OPTIONS]"},
      {{"list", "-V"}, "unexpected argument '-V' found", "vorne-ti list [OPTIONS]"},
      {{"retain", "now"}, "unexpected argument 'now' found", "vorne-ti retain"},
      {{"ingest-yesterday-only", "--timeout", "5"},
       "unexpected argument '--timeout' found",
       "vorne-ti ingest-yesterday-only"},
      {{"ingest", "--concurrency", "-1"},
       "a value is required for '--concurrency <CONCURRENCY>' but none was supplied",
       "vorne-ti ingest [OPTIONS]"},
      {{"ingest", "--concurrency=-1"},
       "invalid value '-1' for '--concurrency <CONCURRENCY>': invalid digit found in string",
       "vorne-ti ingest [OPTIONS]"},
      {{"stats", "--days", "-3"},
       "a value is required for '--days <DAYS>' but none was supplied",
       "vorne-ti stats [OPTIONS]"},
      {{"stats", "--days="},
       "invalid value '' for '--days <DAYS>': cannot parse integer from empty string",
       "vorne-ti stats [OPTIONS]"},
      {{"stats", "--days=-9223372036854775809"},
       "invalid value '-9223372036854775809' for '--days <DAYS>': number too small to fit in target type",
       "vorne-ti stats [OPTIONS]"},
      {{"export", "--limit", "18446744073709551616"},
       "invalid value '18446744073709551616' for '--limit <LIMIT>': number too large to fit in target type",
       "vorne-ti export [OPTIONS]"},
      {{"ingest-twitter", "--max-results", "256"},
       "invalid value '256' for '--max-results <MAX_RESULTS>': 256 is not in 0..=255",
       "vorne-ti ingest-twitter [OPTIONS]"},
      {{"ingest-twitter", "--max-results=-1"},
       "invalid value '-1' for '--max-results <MAX_RESULTS>': -1 is not in 0..=255",
       "vorne-ti ingest-twitter [OPTIONS]"},
      {{"list", "--limit", "5", "--limit", "6"},
       "the argument '--limit <LIMIT>' cannot be used multiple times",
       "vorne-ti list [OPTIONS]"},
      {{"list", "--include-junk", "--include-junk"},
       "the argument '--include-junk' cannot be used multiple times",
       "vorne-ti list [OPTIONS]"},
      {{"list", "--include-junk=false"},
       "unexpected value 'false' for '--include-junk' found; no more were expected",
       "vorne-ti list [OPTIONS]"},
      {{"add-tag", "--item-url", "u"},
       "the following required arguments were not provided:",
       "vorne-ti add-tag [OPTIONS] --item-url <ITEM_URL> --name <NAME>"},
      {{"ioc-add", "1.2.3.4", "ip", "x"},
       "invalid value 'x' for '[ITEM_ID]': invalid digit found in string",
       "vorne-ti ioc-add <VALUE> [TYPE] [ITEM_ID]"},
      {{"ioc-import", "iocs.txt", "-"},
       "invalid value '-' for '[ITEM_ID]': invalid digit found in string",
       "vorne-ti ioc-import <FILE> [ITEM_ID]"},
      {{"ioc-add", "1.2.3.4", "ip", "7", "8"},
       "unexpected argument '8' found",
       "vorne-ti ioc-add <VALUE> [TYPE] [ITEM_ID]"},
      {{"summarize-one", "abc"},
       "invalid value 'abc' for '<ID>': invalid digit found in string",
       "vorne-ti summarize-one <ID>"},
      {{"ioc-import", "--item-id", "3", "f"},
       "unexpected argument '--item-id' found",
       "vorne-ti ioc-import <FILE> [ITEM_ID]"},
      {{"taxii-ingest"},
       "the following required arguments were not provided:",
       "vorne-ti taxii-ingest [OPTIONS] --db-path <DB_PATH>"},
      // An empty variable is no database path.
      {{"taxii-ingest"},
       "the following required arguments were not provided:",
       "vorne-ti taxii-ingest [OPTIONS] --db-path <DB_PATH>",
       {{"VORNE_TI_DB", ""}}},
      {{"add-tag", "--item-url", std::string("\xff", 1), "--name", "n"},
       "invalid value '\xEF\xBF\xBD' for '--item-url <ITEM_URL>': invalid UTF-8 was detected",
       "vorne-ti add-tag [OPTIONS] --item-url <ITEM_URL> --name <NAME>"},
      {{"help", "bogus"}, "unrecognized subcommand 'bogus'", "vorne-ti help [COMMAND]"},
      {{"help", "list", "extra"}, "unexpected argument 'extra' found", "vorne-ti help [COMMAND]"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    ParseOutcome outcome = parse_cli(c.args, env_of(c.env));
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
    const ParseExit& exit = std::get<ParseExit>(outcome);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.stream, Stream::err);
    // Only the first line is compared here, since a missing-argument report goes on with the
    // arguments it names.
    std::string first_line = exit.text.substr(0, exit.text.find('\n'));
    EXPECT_EQ(first_line, "error: " + c.message);
    std::string tail = fmt::format("\n\nUsage: {}\n\nFor more information, try '--help'.\n", c.usage);
    EXPECT_TRUE(exit.text.ends_with(tail)) << exit.text;
  }
}

TEST(CliParse, MissingRequiredArgumentsAreAllListed) {
  // Both missing options are named in one report, in the order of their definition.
  ParseOutcome outcome = parse_cli({"add-tag"}, env_of({}));
  const auto& exit = std::get<ParseExit>(outcome);
  EXPECT_TRUE(
      exit.text.starts_with("error: the following required arguments were not provided:\n  --item-url "
                            "<ITEM_URL>\n  --name <NAME>\n\n"))
      << exit.text;

  // --dir was given and must not be listed; the text goes straight from --kind to the usage line.
  outcome = parse_cli({"ingest-other", "--dir", "rules"}, env_of({}));
  EXPECT_TRUE(std::get<ParseExit>(outcome).text.starts_with(
      "error: the following required arguments were not provided:\n  --kind <KIND>\n\nUsage: "));

  outcome = parse_cli({"summarize-one"}, env_of({}));
  EXPECT_TRUE(std::get<ParseExit>(outcome).text.starts_with(
      "error: the following required arguments were not provided:\n  <ID>\n\nUsage: vorne-ti summarize-one "
      "<ID>\n"));
}

TEST(CliParse, SubcommandListFollowsTheRequiresSubcommandError) {
  ParseOutcome outcome = parse_cli({"--timeout", "3"}, env_of({}));
  // A reference into outcome, so outcome must not be assigned again while text is in use, as the
  // test above does between its parses.
  const std::string& text = std::get<ParseExit>(outcome).text;
  std::string second = text.substr(text.find('\n') + 1);
  second = second.substr(0, second.find('\n'));
  EXPECT_TRUE(second.starts_with("  [subcommands: ingest, list, retain, export,")) << second;
  // help closes the list although it is not an entry of the command table, whose last one is
  // reset-db.
  EXPECT_TRUE(second.ends_with(", backfill-tags, reset-db, help]")) << second;
}

struct PageCase {
  std::vector<std::string> args;
  std::string expected_page;  // the page the words must print, on stdout with status 0
};

TEST(CliParse, HelpAndVersionPages) {
  const CliCommand& cmd = cli_command();
  // add-tag sits at index 8; a change in table order would select another page here and fail the
  // add-tag rows.
  const SubcommandDef& add_tag = cmd.subcommands.at(8);
  // Expected pages come from the page functions, so this table tests which page is chosen and not
  // what it says. In the row with bogus, --help takes effect before the unknown subcommand is
  // reported.
  const std::vector<PageCase> cases = {
      {{"--help"}, top_help(cmd)},
      {{"-h"}, top_help(cmd)},
      {{"help"}, top_help(cmd)},
      {{"--db", "x", "--help", "bogus"}, top_help(cmd)},
      {{"--version"}, "vorne-ti v1.4.3\n"},
      {{"-V"}, "vorne-ti v1.4.3\n"},
      {{"help", "add-tag"}, subcommand_help(cmd, add_tag)},
      {{"add-tag", "--help"}, subcommand_help(cmd, add_tag)},
      {{"add-tag", "-h"}, subcommand_help(cmd, add_tag)},
      // Help wins over requiredness, which is checked after all words are read.
      {{"add-tag", "--kind", "x", "--help"}, subcommand_help(cmd, add_tag)},
      {{"help", "help"}, help_command_help(cmd)},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    ParseOutcome outcome = parse_cli(c.args, env_of({}));
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
    const ParseExit& exit = std::get<ParseExit>(outcome);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stream, Stream::out);
    EXPECT_EQ(exit.text, c.expected_page);
  }
  // No words at all give the same page as --help, but as an error on stderr with status 2. Options
  // without a subcommand get the short usage error instead, as the first row of UsageErrors shows.
  ParseOutcome bare = parse_cli({}, env_of({}));
  const ParseExit& exit = std::get<ParseExit>(bare);
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.stream, Stream::err);
  EXPECT_EQ(exit.text, top_help(cmd));
}

TEST(CliHelp, TopLevelPage) {
  const std::string page = top_help(cli_command());
  EXPECT_TRUE(
      page.starts_with("Vorne Cyber Threat Intelligence\n\nUsage: vorne-ti [OPTIONS] <COMMAND>\n\nCommands:\n"
                       "  ingest                   Ingest feeds\n"))
      << page;
  // Commands in declaration order, then help.
  std::size_t last = 0;
  for (const SubcommandDef& sub : cli_command().subcommands) {
    // The line break and two spaces tie the match to the start of an entry, and the space behind
    // the name keeps list from matching list-tags.
    std::size_t at = page.find("\n  " + sub.name + " ");
    ASSERT_NE(at, std::string::npos) << sub.name;
    // Positions must grow strictly from one name to the next, which proves the order and not just
    // the presence.
    EXPECT_GT(at, last) << sub.name;
    last = at;
  }
  EXPECT_GT(
      page.find("\n  help                     Print this message or the help of the given subcommand(s)\n"),
      last);
  EXPECT_TRUE(page.ends_with(
      "\nOptions:\n"
      "      --db <DB>                    SQLite DB path [default: ti.db]\n"
      "      --feeds <FEEDS>              Path to feeds.yaml [default: feeds.yaml]\n"
      "      --sources <SOURCES>          Path to sources.yaml (optional) [default: sources.yaml]\n"
      "      --concurrency <CONCURRENCY>  Max parallel feed/article tasks [default: 6]\n"
      "      --timeout <TIMEOUT>          HTTP request timeout (seconds) [default: 30]\n"
      "  -h, --help                       Print help\n"
      "  -V, --version                    Print version\n"))
      << page;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    std::string_view line(page.data() + start, end - start);
    EXPECT_LE(line.size(), k_help_width) << line;
    // Column padding and wrapping must not leave blanks at the end of a line.
    EXPECT_FALSE(line.ends_with(' ')) << line;
    start = end + 1;
  }
}

TEST(CliHelp, SubcommandPages) {
  const CliCommand& cmd = cli_command();
  auto page_of = [&cmd](std::string_view name) {
    for (const SubcommandDef& sub : cmd.subcommands) {
      if (sub.name == name) {
        return subcommand_help(cmd, sub);
      }
    }
    // No command has that name; the empty result then fails the comparison in the caller.
    return std::string();
  };
  // The second column starts two spaces after the longest option: 6 for the indent, 21 for
  // --item-url <ITEM_URL> and 2 make 29. Options with nothing to show there end right after their
  // placeholder.
  EXPECT_EQ(page_of("add-tag"),
            "Add a tag to an item\n\n"
            "Usage: vorne-ti add-tag [OPTIONS] --item-url <ITEM_URL> --name <NAME>\n\n"
            "Options:\n"
            "      --item-url <ITEM_URL>\n"
            "      --name <NAME>\n"
            "      --kind <KIND>          [default: custom]\n"
            "  -h, --help                 Print help\n");
  // Arguments and options are lined up separately: [ITEM_ID] is 9 wide, so its texts start at 2 +
  // 9 + 2 = 13, while -h, --help is 10 wide and gives 14. Angle brackets mark the required
  // argument, square brackets the optional one.
  EXPECT_EQ(page_of("ioc-import"),
            "Import IOCs from a text file (one per line, or value,type)\n\n"
            "Usage: vorne-ti ioc-import <FILE> [ITEM_ID]\n\n"
            "Arguments:\n"
            "  <FILE>     Path to a text file containing IOCs\n"
            "  [ITEM_ID]  Optional item id to attach these IOCs to\n\n"
            "Options:\n"
            "  -h, --help  Print help\n");
  // With no option but help, the usage line leaves out [OPTIONS].
  EXPECT_EQ(page_of("reset-db"),
            "Drop all tables and start fresh (DANGEROUS)\n\nUsage: vorne-ti reset-db\n\nOptions:\n"
            "  -h, --help  Print help\n");
  const std::string taxii = page_of("taxii-ingest");
  EXPECT_NE(taxii.find("\n      --db-path <DB_PATH>        [env: VORNE_TI_DB]\n"), std::string::npos)
      << taxii;
  // A default that contains spaces is shown in quotes; a plain one such as custom is not.
  EXPECT_NE(taxii.find("[default: \"Enterprise ATT&CK\"]"), std::string::npos) << taxii;
  EXPECT_NE(taxii.find("\n      --api-key <API_KEY>        [default: ]\n"), std::string::npos) << taxii;
  // A default tag moves to the next line whole.
  EXPECT_NE(page_of("taxii-serve")
                .find("--bind <BIND>        Bind address, e.g. 127.0.0.1:8080 or 0.0.0.0:8080\n"
                      "                           [default: 127.0.0.1:8080]\n"),
            std::string::npos)
      << page_of("taxii-serve");
  // Flags show no default, not even the true ones.
  EXPECT_NE(page_of("ingest-twitter-users").find("\n      --exclude-retweets\n"), std::string::npos);
  // A long help text wraps under its own column.
  const std::string auto_export = page_of("auto-export");
  // The help text starts at column 6 + 33 + 2 = 41: the indent, the option with its placeholder,
  // and the gap.
  EXPECT_NE(
      auto_export.find("\n      --webhook-header <WEBHOOK_HEADER>  Optional extra header for webhook POST, "
                       "repeatable, e.g.\n                                         --webhook-header "
                       "\"Authorization: Splunk <token>\"\n"),
      std::string::npos)
      << auto_export;
}

TEST(CliHelp, WrapKeepsWordsAndIndents) {
  // The numbers are the column where the text begins and the full width. Here 4 + 8 = 12 fits in
  // 30. The result carries no indent for its first line, so the caller has to place that itself.
  EXPECT_EQ(wrap_text("aa bb cc", 4, 30), "aa bb cc");
  // The text starts at column 2, so 22 columns are left per line.
  EXPECT_EQ(wrap_text("aaaa bbbb cccc dddd eeee ffff", 2, 24), "aaaa bbbb cccc dddd\n  eeee ffff");
  // A double space inside a line stays.
  EXPECT_EQ(wrap_text("local  TAXII", 2, 40), "local  TAXII");
}

struct ValueCase {
  Kind kind;
  std::string text;
  std::optional<Value> value;  // nothing: rejected with `error`
  std::string error = {};
};

TEST(CliValues, ConversionByKind) {
  // Unsigned kinds accept a plus sign and leading zeros but no minus, so even -0 is refused. A u8
  // is returned as a 64-bit value. 1000 is a readable number outside the range and gets the range
  // message, while 99999999999999999999 does not fit in 64 bits and gets the overflow message
  // instead. The byte c3 at the end is an unfinished UTF-8 sequence: text refuses it, and path
  // keeps the bytes as they are.
  const std::vector<ValueCase> cases = {
      {Kind::usize, "0", Value(std::uint64_t{0})},
      {Kind::usize, "+7", Value(std::uint64_t{7})},
      {Kind::usize, "007", Value(std::uint64_t{7})},
      {Kind::usize, "-0", std::nullopt, "invalid digit found in string"},
      {Kind::usize, "+", std::nullopt, "invalid digit found in string"},
      {Kind::usize, " 1", std::nullopt, "invalid digit found in string"},
      {Kind::usize, "1.5", std::nullopt, "invalid digit found in string"},
      {Kind::u64, "", std::nullopt, "cannot parse integer from empty string"},
      {Kind::u64, "18446744073709551615", Value(std::uint64_t{18446744073709551615u})},
      {Kind::u64, "18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {Kind::i64, "-9223372036854775808", Value(std::int64_t{INT64_MIN})},
      {Kind::i64, "9223372036854775807", Value(std::int64_t{INT64_MAX})},
      {Kind::i64, "9223372036854775808", std::nullopt, "number too large to fit in target type"},
      {Kind::i64, "-9223372036854775809", std::nullopt, "number too small to fit in target type"},
      {Kind::i64, "-", std::nullopt, "invalid digit found in string"},
      {Kind::i64, "1e3", std::nullopt, "invalid digit found in string"},
      {Kind::u8, "255", Value(std::uint64_t{255})},
      {Kind::u8, "+0", Value(std::uint64_t{0})},
      {Kind::u8, "1000", std::nullopt, "1000 is not in 0..=255"},
      {Kind::u8, "99999999999999999999", std::nullopt, "number too large to fit in target type"},
      {Kind::text, "", Value(std::string())},
      {Kind::text, "ünïcode -x", Value(std::string("ünïcode -x"))},
      {Kind::text, std::string("a\xc3", 2), std::nullopt, "invalid UTF-8 was detected"},
      {Kind::path, std::string("a\xc3", 2), Value(std::string("a\xc3", 2))},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(fmt::format("kind {} text '{}'", static_cast<int>(c.kind), c.text));
    Result<Value> r = convert_value(c.kind, c.text);
    if (c.value) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace vt::cli
