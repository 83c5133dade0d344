#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt::cli {

// Root address of the public ATT&CK TAXII server, the default of `taxii-ingest --server`.
inline constexpr std::string_view k_default_taxii_server = "https://cti-taxii.mitre.org/taxii/";

// One record per subcommand, in declaration order. Field names are the argument identifiers.
struct Ingest {
  std::string feeds;
  std::string sources;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const Ingest&) const = default;
};
struct List {
  std::size_t limit = 0;
  bool include_junk = false;
  bool operator==(const List&) const = default;
};
struct Retain {
  bool operator==(const Retain&) const = default;
};
struct Export {
  std::string out;
  std::size_t limit = 0;
  bool include_junk = false;
  bool operator==(const Export&) const = default;
};
struct ExportIocs {
  std::string out;
  std::size_t limit = 0;
  bool include_junk = false;
  bool operator==(const ExportIocs&) const = default;
};
struct Stats {
  std::int64_t days = 0;
  bool include_junk = false;
  bool operator==(const Stats&) const = default;
};
struct IngestTwitter {
  std::string twitter;
  std::optional<std::string> bearer;
  std::uint8_t max_results = 0;
  std::string lang;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const IngestTwitter&) const = default;
};
struct IngestTwitterUsers {
  std::string twitter;
  std::optional<std::string> bearer;
  std::uint8_t max_results = 0;
  bool exclude_retweets = false;
  bool exclude_replies = false;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const IngestTwitterUsers&) const = default;
};
struct AddTag {
  std::string item_url;
  std::string name;
  std::string kind;
  bool operator==(const AddTag&) const = default;
};
struct ListTags {
  std::string item_url;
  bool operator==(const ListTags&) const = default;
};
struct FindByTag {
  std::string name;
  std::int64_t days = 0;
  bool include_junk = false;
  bool operator==(const FindByTag&) const = default;
};
struct AddArtifact {
  std::string item_url;
  std::string kind;
  std::string name;
  std::optional<std::string> file;
  std::optional<std::string> content;
  bool operator==(const AddArtifact&) const = default;
};
struct ListArtifacts {
  std::string item_url;
  bool operator==(const ListArtifacts&) const = default;
};
struct ExportArtifacts {
  std::string kind;
  std::string out;
  std::int64_t days = 0;
  bool include_junk = false;
  std::size_t limit = 0;
  bool operator==(const ExportArtifacts&) const = default;
};
struct AutoExport {
  std::string feeds;
  std::string sources;
  std::string out_dir;
  std::int64_t days = 0;
  bool include_junk = false;
  std::optional<std::string> webhook_url;
  std::vector<std::string> webhook_header;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const AutoExport&) const = default;
};
struct IngestSingleFeed {
  std::string url;
  bool operator==(const IngestSingleFeed&) const = default;
};
struct IngestSingle {
  std::string url;
  std::optional<std::string> source;
  bool operator==(const IngestSingle&) const = default;
};
struct IocAdd {
  std::string value;
  std::optional<std::string> type;
  std::optional<std::int64_t> item_id;
  bool operator==(const IocAdd&) const = default;
};
struct IocImport {
  std::string file;
  std::optional<std::int64_t> item_id;
  bool operator==(const IocImport&) const = default;
};
struct IngestYesterdayOnly {
  bool operator==(const IngestYesterdayOnly&) const = default;
};
struct IngestOther {
  std::string dir;
  std::string kind;
  bool operator==(const IngestOther&) const = default;
};
struct ExtractIocsFromRules {
  bool operator==(const ExtractIocsFromRules&) const = default;
};
struct EnrichIocs {
  bool operator==(const EnrichIocs&) const = default;
};
struct ExportStix {
  std::string out;
  bool operator==(const ExportStix&) const = default;
};
struct ExportIocsCsv {
  std::string out;
  bool operator==(const ExportIocsCsv&) const = default;
};
struct SummarizeBatch {
  bool operator==(const SummarizeBatch&) const = default;
};
struct SummarizeOne {
  std::int64_t id = 0;
  bool operator==(const SummarizeOne&) const = default;
};
struct UpdateTechniques {
  std::int64_t id = 0;
  bool operator==(const UpdateTechniques&) const = default;
};
struct TaxiiServeArgs {
  std::string bind;
  std::optional<std::string> api_key;
  std::optional<std::string> db_path;
  bool operator==(const TaxiiServeArgs&) const = default;
};
struct TaxiiServe {
  TaxiiServeArgs args;
  bool operator==(const TaxiiServe&) const = default;
};
struct IngestStix {
  std::filesystem::path path;
  std::string source;
  std::string source_url;
  bool operator==(const IngestStix&) const = default;
};
struct BulkImportIocs {
  std::filesystem::path path;
  std::string source;
  std::string source_url;
  bool operator==(const BulkImportIocs&) const = default;
};
struct TaxiiIngest {
  std::string server;
  std::string api_root;
  std::string collection;
  std::string db_path;
  std::string api_key;
  bool operator==(const TaxiiIngest&) const = default;
};
struct IngestPdfUrl {
  std::string url;
  std::optional<std::string> source;
  bool operator==(const IngestPdfUrl&) const = default;
};
struct BackfillTags {
  std::optional<std::int64_t> days;
  bool operator==(const BackfillTags&) const = default;
};
struct ResetDb {
  bool operator==(const ResetDb&) const = default;
};

// The chosen subcommand. The order of the alternatives is the order of the "Commands:" list.
using Commands = std::variant<Ingest, List, Retain, Export, ExportIocs, Stats, IngestTwitter,
                              IngestTwitterUsers, AddTag, ListTags, FindByTag, AddArtifact, ListArtifacts,
                              ExportArtifacts, AutoExport, IngestSingleFeed, IngestSingle, IocAdd, IocImport,
                              IngestYesterdayOnly, IngestOther, ExtractIocsFromRules, EnrichIocs, ExportStix,
                              ExportIocsCsv, SummarizeBatch, SummarizeOne, UpdateTechniques, TaxiiServe,
                              IngestStix, BulkImportIocs, TaxiiIngest, IngestPdfUrl, BackfillTags, ResetDb>;

// The parsed command line. `db` is the path as written, not yet made absolute.
struct Cli {
  std::string db;
  std::string feeds;
  std::string sources;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  Commands command;
  bool operator==(const Cli&) const = default;
};

enum class Stream { out, err };

// What the program prints instead of running: a help page, the version, or a usage error.
// `text` ends with a newline.
struct ParseExit {
  std::string text;
  Stream stream = Stream::out;
  int status = 0;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// Looks up an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Reads the arguments after the program path. Never prints and never exits: help and version
// give a ParseExit with status 0 on stdout, an invalid command line one with status 2 on stderr.
// `env` is asked for the one environment-backed argument (taxii-ingest --db-path).
ParseOutcome parse_cli(const std::vector<std::string>& args, const EnvLookup& env);

// As above with the process environment (a variable that is set, valid UTF-8 and not empty).
ParseOutcome parse_cli(const std::vector<std::string>& args);

// The start-up's entry into the parser: returns the Cli, or prints the ParseExit text on its
// stream and ends the process with its status.
Cli parse_cli_or_exit(int argc, char** argv);

// The subcommand name of a Commands value ("add-tag" for AddTag).
std::string_view subcommand_name(const Commands& command);

}  // namespace vt::cli
