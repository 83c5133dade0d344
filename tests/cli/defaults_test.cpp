/*
 * Parses each subcommand with nothing but its required arguments and compares the whole result
 * with a table of expected defaults. Position links the parts: a row's place in the table, the
 * index stored in the subcommand definition and the alternative's index in the Commands variant
 * must be the same number. A new or moved subcommand therefore needs the same change in all three.
 * The last test calls the conversion step directly, past the parser's own check for required
 * arguments.
 */
#include "engine/cli/cli.hpp"
#include "engine/cli/definition.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::cli {
namespace {

// Hides the real environment, so a VORNE_TI_DB set on the machine cannot change a result.
const EnvLookup k_no_env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };

// A parse that exits is recorded as a failure with its text, and a default Cli is returned so that
// the caller can go on. ASSERT macros cannot be used here because the function returns a value.
Cli parse_ok(const std::vector<std::string>& args, const EnvLookup& env = k_no_env) {
  ParseOutcome outcome = parse_cli(args, env);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) {
    ADD_FAILURE() << "status " << exit->status << ": " << exit->text;
    return Cli{};
  }
  return std::get<Cli>(outcome);
}

struct DefaultCase {
  std::vector<std::string> args;  // the subcommand and only what it requires
  Commands expected;
};

// Every subcommand, given only its required arguments, with every other field at its default.
std::vector<DefaultCase> default_cases() {
  // The inner braces fill the fields in declaration order, so moving a field within a command
  // struct changes the meaning of its row. A nullopt marks an option that stays unset rather than
  // taking a default.
  return {
      {{"ingest"}, Ingest{"feeds.yaml", "sources.yaml", 8, 20}},
      {{"list"}, List{50, false}},
      {{"retain"}, Retain{}},
      {{"export"}, Export{"output.csv", 1000, false}},
      {{"export-iocs"}, ExportIocs{"iocs.csv", 5000, false}},
      {{"stats"}, Stats{14, false}},
      {{"ingest-twitter"}, IngestTwitter{"twitter.yaml", std::nullopt, 50, "en", 6, 20}},
      {{"ingest-twitter-users"}, IngestTwitterUsers{"twitter.yaml", std::nullopt, 5, true, true, 3, 20}},
      {{"add-tag", "--item-url", "u", "--name", "n"}, AddTag{"u", "n", "custom"}},
      {{"list-tags", "--item-url", "u"}, ListTags{"u"}},
      {{"find-by-tag", "--name", "n"}, FindByTag{"n", 14, false}},
      {{"add-artifact", "--item-url", "u", "--kind", "k"},
       AddArtifact{"u", "k", "", std::nullopt, std::nullopt}},
      {{"list-artifacts", "--item-url", "u"}, ListArtifacts{"u"}},
      {{"export-artifacts", "--kind", "sigma"},
       ExportArtifacts{"sigma", "artifacts.ndjson", 0, false, 100000}},
      {{"auto-export"}, AutoExport{"feeds.yaml", "sources.yaml", ".", 14, false, std::nullopt, {}, 8, 20}},
      {{"ingest-single-feed", "https://f"}, IngestSingleFeed{"https://f"}},
      {{"ingest-single", "https://a"}, IngestSingle{"https://a", std::nullopt}},
      {{"ioc-add", "1.2.3.4"}, IocAdd{"1.2.3.4", std::nullopt, std::nullopt}},
      {{"ioc-import", "iocs.txt"}, IocImport{"iocs.txt", std::nullopt}},
      {{"ingest-yesterday-only"}, IngestYesterdayOnly{}},
      {{"ingest-other", "--dir", "rules", "--kind", "yara"}, IngestOther{"rules", "yara"}},
      {{"extract-iocs-from-rules"}, ExtractIocsFromRules{}},
      {{"enrich-iocs"}, EnrichIocs{}},
      {{"export-stix"}, ExportStix{"exports/iocs_stix.json"}},
      {{"export-iocs-csv"}, ExportIocsCsv{"exports/iocs.csv"}},
      {{"summarize-batch"}, SummarizeBatch{}},
      {{"summarize-one", "12"}, SummarizeOne{12}},
      {{"update-techniques", "7"}, UpdateTechniques{7}},
      {{"taxii-serve"}, TaxiiServe{TaxiiServeArgs{"127.0.0.1:8080", std::nullopt, std::nullopt}}},
      {{"ingest-stix", "bundle.json"}, IngestStix{"bundle.json", "STIX Import", "file://local"}},
      {{"bulk-import-iocs", "iocs.csv"}, BulkImportIocs{"iocs.csv", "IOC Import", "file://local"}},
      {{"taxii-ingest", "--db-path", "ti.db"},
       TaxiiIngest{std::string(k_default_taxii_server), "/api/", "Enterprise ATT&CK", "ti.db", ""}},
      {{"ingest-pdf-url", "--url", "https://r/x.pdf"}, IngestPdfUrl{"https://r/x.pdf", std::nullopt}},
      {{"backfill-tags"}, BackfillTags{std::nullopt}},
      {{"reset-db"}, ResetDb{}},
  };
}

TEST(CliDefaults, EverySubcommandFillsItsDefaults) {
  const auto cases = default_cases();
  // A subcommand added to the variant without a row here stops the test at this point, before
  // indexes are compared.
  ASSERT_EQ(cases.size(), std::variant_size_v<Commands>);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DefaultCase& c = cases[i];
    SCOPED_TRACE(fmt::format("vorne-ti {}", fmt::join(c.args, " ")));
    // The case table follows the declaration order, so it covers each alternative once.
    EXPECT_EQ(c.expected.index(), i);
    Cli cli = parse_ok(c.args);
    EXPECT_EQ(cli.command, c.expected);
    EXPECT_EQ(subcommand_name(cli.command), c.args.front());
    // The global options keep their own defaults.
    EXPECT_EQ(cli.db, "ti.db");
    EXPECT_EQ(cli.feeds, "feeds.yaml");
    EXPECT_EQ(cli.sources, "sources.yaml");
    // These are separate from options of the same name on a subcommand: after a plain ingest the
    // global values are 6 and 30, while the command holds 8 and 20.
    EXPECT_EQ(cli.concurrency, 6u);
    EXPECT_EQ(cli.timeout, 30u);
  }
}

TEST(CliDefaults, TableOrderIsTheOrderOfCommands) {
  const CliCommand& cmd = cli_command();
  // Written out as a number, so adding a subcommand means raising it by hand.
  ASSERT_EQ(cmd.subcommands.size(), 35u);
  for (std::size_t i = 0; i < cmd.subcommands.size(); ++i) {
    SCOPED_TRACE(cmd.subcommands[i].name);
    EXPECT_EQ(cmd.subcommands[i].index, i);
    // make builds the alternative for this entry; if its index differed from the stored one, the
    // entry would produce another command's type.
    EXPECT_EQ(cmd.subcommands[i].make().index(), i);
  }
  std::vector<std::string> globals;
  for (const ArgDef& g : cmd.globals) {
    globals.push_back(g.long_name);
  }
  EXPECT_EQ(globals, (std::vector<std::string>{"db", "feeds", "sources", "concurrency", "timeout"}));
}

TEST(CliDefaults, ConversionGuardNamesAMissingRequiredField) {
  const CliCommand& cmd = cli_command();
  const SubcommandDef& add_tag = cmd.subcommands.at(8);
  ASSERT_EQ(add_tag.name, "add-tag");
  // Values are matched to arguments by position: item-url, name, kind. The last two are missing,
  // and the error names name, which has no default, whereas a parsed add-tag without kind gets
  // custom.
  Result<Commands> r = commands_from_matches(add_tag, {Value(std::string("u")), std::nullopt, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the following required argument was not provided: name");
}

}  // namespace
}  // namespace vt::cli
