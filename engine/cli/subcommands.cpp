/*
 * Fills the subcommand table that drives parsing, usage lines and help pages. Each row names a
 * record type, which picks the alternative of Commands to build, and lists arguments that pair a
 * name with a pointer to a field of that record. opt, flag and pos derive the id, the value name
 * and whether the argument is required; def, help and env then adjust the result. A kind that does
 * not fit its field stops the build. Row order has to match Commands, because subcommand_name uses
 * the variant index as a position in this table.
 */
#include "engine/cli/definition.hpp"

namespace vt::cli {

// The subcommands in declaration order: the order of the help page and of Commands. Each row
// names its field, so adding a subcommand touches this table and its record only.
CliCommand& define_subcommands(CliCommand& cmd) {
  using K = Kind;
  auto& subs = cmd.subcommands;

  // opt first marks a plain field as required and def then turns that into a default, so none of
  // the four has to be given. def keeps the number as text: std::size_t{8} becomes "8", which the
  // parser reads back when --concurrency is absent.
  subs.push_back(subcommand<Ingest>(
      "ingest", "Ingest feeds",
      {
          opt<K::text>("feeds", field(&Ingest::feeds)).def("feeds.yaml"),
          opt<K::text>("sources", field(&Ingest::sources)).def("sources.yaml"),
          opt<K::usize>("concurrency", field(&Ingest::concurrency))
              .def(std::size_t{8})
              .help("Concurrency (simultaneous HTTP requests)"),
          opt<K::u64>("timeout", field(&Ingest::timeout)).def(std::uint64_t{20}).help("HTTP timeout seconds"),
      }));
  // The flag needs no def because make_arg already gives flags the default text "false", so
  // include_junk is written even when the flag is absent.
  subs.push_back(
      subcommand<List>("list", "List items (table) ordered by earliest publish time",
                       {
                           opt<K::usize>("limit", field(&List::limit)).def(std::size_t{50}),
                           flag("include-junk", field(&List::include_junk)).help("Include junk items"),
                       }));
  // The 7 and 30 days are help text only; no argument carries them, so this string must be kept in
  // step with the code that applies them.
  subs.push_back(subcommand<Retain>(
      "retain", "Apply retention: mark >7d as junk, delete >30d (junk IOCs do not get encriched)", {}));
  subs.push_back(subcommand<Export>(
      "export", "Export items to CSV for Excel",
      {
          opt<K::text>("out", field(&Export::out)).def("output.csv"),
          opt<K::usize>("limit", field(&Export::limit)).def(std::size_t{1000}),
          flag("include-junk", field(&Export::include_junk)).help("Include junk items too"),
      }));
  // The limit is separate from that of export. Names are matched whole, so this row and
  // export-iocs-csv further down do not collide.
  subs.push_back(subcommand<ExportIocs>(
      "export-iocs", "Export extracted IOCs to CSV",
      {
          opt<K::text>("out", field(&ExportIocs::out)).def("iocs.csv"),
          opt<K::usize>("limit", field(&ExportIocs::limit)).def(std::size_t{5000}),
          flag("include-junk", field(&ExportIocs::include_junk)).help("Include items marked as junk"),
      }));
  subs.push_back(subcommand<Stats>(
      "stats", "Show high-level stats (last N days)",
      {
          opt<K::i64>("days", field(&Stats::days)).def(std::int64_t{14}),
          flag("include-junk", field(&Stats::include_junk)).help("Include items marked as junk"),
      }));
  // bearer has neither def nor env, so its field type decides: an optional string may stay unset,
  // while a plain one makes the parser demand it. The parser itself reads no variable for it.
  // max-results ends in an 8-bit field through a cast in assign_field, so the conversion before it
  // has to reject anything over 255; 300 would otherwise arrive as 44.
  subs.push_back(subcommand<IngestTwitter>(
      "ingest-twitter",
      "Ingest recent tweets for hashtags and accounts (requires X/Twitter API Bearer) (Under Construction)",
      {
          opt<K::text>("twitter", field(&IngestTwitter::twitter)).def("twitter.yaml"),
          opt<K::text>("bearer", field(&IngestTwitter::bearer))
              .help("Override bearer from CLI or env if not in YAML"),
          opt<K::u8>("max-results", field(&IngestTwitter::max_results)).def(std::uint8_t{50}),
          opt<K::text>("lang", field(&IngestTwitter::lang)).def("en"),
          opt<K::usize>("concurrency", field(&IngestTwitter::concurrency)).def(std::size_t{6}),
          opt<K::u64>("timeout", field(&IngestTwitter::timeout)).def(std::uint64_t{20}),
      }));
  // The two exclude flags default to true: giving them changes nothing.
  subs.push_back(subcommand<IngestTwitterUsers>(
      "ingest-twitter-users",
      "Ingest recent tweets for specific users (user timeline API) (Under Construction)",
      {
          opt<K::text>("twitter", field(&IngestTwitterUsers::twitter)).def("twitter.yaml"),
          opt<K::text>("bearer", field(&IngestTwitterUsers::bearer)),
          opt<K::u8>("max-results", field(&IngestTwitterUsers::max_results)).def(std::uint8_t{5}),
          flag("exclude-retweets", field(&IngestTwitterUsers::exclude_retweets)).def(true),
          flag("exclude-replies", field(&IngestTwitterUsers::exclude_replies)).def(true),
          opt<K::usize>("concurrency", field(&IngestTwitterUsers::concurrency)).def(std::size_t{3}),
          opt<K::u64>("timeout", field(&IngestTwitterUsers::timeout)).def(std::uint64_t{20}),
      }));
  // One long name yields the other names: "item-url" gives the id item_url and the value name
  // ITEM_URL. kind has a default, so the usage line covers it with [OPTIONS].
  subs.push_back(subcommand<AddTag>("add-tag", "Add a tag to an item",
                                    {
                                        opt<K::text>("item-url", field(&AddTag::item_url)),
                                        opt<K::text>("name", field(&AddTag::name)),
                                        opt<K::text>("kind", field(&AddTag::kind)).def("custom"),
                                    }));
  // The setter made by field works only while cli.command holds a ListTags; std::get throws for
  // another alternative, so the record has to be built before its fields are assigned.
  subs.push_back(subcommand<ListTags>("list-tags", "List tags for an item",
                                      {opt<K::text>("item-url", field(&ListTags::item_url))}));
  subs.push_back(subcommand<FindByTag>("find-by-tag", "Find items by tag (last N days)",
                                       {
                                           opt<K::text>("name", field(&FindByTag::name)),
                                           opt<K::i64>("days", field(&FindByTag::days)).def(std::int64_t{14}),
                                           flag("include-junk", field(&FindByTag::include_junk)),
                                       }));
  // Nothing here ties --file to --content: the parser accepts both together, and the precedence
  // named in the help is left to the code that runs the command.
  subs.push_back(
      subcommand<AddArtifact>("add-artifact", "Attach an artifact (rule/playbook) to an item",
                              {
                                  opt<K::text>("item-url", field(&AddArtifact::item_url)),
                                  opt<K::text>("kind", field(&AddArtifact::kind)),
                                  opt<K::text>("name", field(&AddArtifact::name)).def(""),
                                  opt<K::text>("file", field(&AddArtifact::file))
                                      .help("Provide either --file or --content (file takes precedence)"),
                                  opt<K::text>("content", field(&AddArtifact::content)),
                              }));
  subs.push_back(subcommand<ListArtifacts>("list-artifacts", "List artifacts for an item",
                                           {opt<K::text>("item-url", field(&ListArtifacts::item_url))}));
  // days defaults to 0, which the parser hands on as a plain number; what 0 means for the export
  // is not decided in this table.
  subs.push_back(subcommand<ExportArtifacts>(
      "export-artifacts", "Export all artifacts of a kind (optionally last N days) to a file",
      {
          opt<K::text>("kind", field(&ExportArtifacts::kind)),
          opt<K::text>("out", field(&ExportArtifacts::out)).def("artifacts.ndjson"),
          opt<K::i64>("days", field(&ExportArtifacts::days)).def(std::int64_t{0}),
          flag("include-junk", field(&ExportArtifacts::include_junk)),
          opt<K::usize>("limit", field(&ExportArtifacts::limit)).def(std::size_t{100000}),
      }));
  // webhook-header is the one list argument in the table: passing it with "A: 1" and then "B: 2"
  // gives two entries in that order, and leaving it out is allowed. For days the help text names
  // 14 itself and the page also appends "[default: 14]", so the text and the def have to change
  // together.
  subs.push_back(subcommand<AutoExport>(
      "auto-export", "Ingest, then export articles + IOCs; optionally push IOCs to a webhook (JSON)",
      {
          opt<K::text>("feeds", field(&AutoExport::feeds)).def("feeds.yaml"),
          opt<K::text>("sources", field(&AutoExport::sources)).def("sources.yaml"),
          opt<K::text>("out-dir", field(&AutoExport::out_dir)).def("."),
          opt<K::i64>("days", field(&AutoExport::days))
              .def(std::int64_t{14})
              .help("Days cutoff for exports (default 14)"),
          flag("include-junk", field(&AutoExport::include_junk)).help("Include junk items in exports"),
          opt<K::text>("webhook-url", field(&AutoExport::webhook_url))
              .help("Optional webhook URL to POST IOCs JSON (e.g., Splunk HEC / custom collector)"),
          opt<K::text_list>("webhook-header", field(&AutoExport::webhook_header))
              .help("Optional extra header for webhook POST, repeatable, e.g. --webhook-header "
                    "\"Authorization: Splunk <token>\""),
          opt<K::usize>("concurrency", field(&AutoExport::concurrency))
              .def(std::size_t{8})
              .help("Concurrency for ingest"),
          opt<K::u64>("timeout", field(&AutoExport::timeout))
              .def(std::uint64_t{20})
              .help("HTTP timeout (seconds) for ingest/webhook"),
      }));
  subs.push_back(
      subcommand<IngestSingleFeed>("ingest-single-feed", "Ingest Single Feed",
                                   {pos<K::text>("URL", field(&IngestSingleFeed::url))
                                        .help("RSS/Atom feed URL to ingest once (debug/testing)")}));
  // Row order is word order: the first word becomes url, the second source. Both are text, so
  // swapping the rows would still build and silently exchange the two.
  subs.push_back(subcommand<IngestSingle>("ingest-single", "Ingest a Single URL",
                                          {
                                              pos<K::text>("URL", field(&IngestSingle::url)),
                                              pos<K::text>("SOURCE", field(&IngestSingle::source)),
                                          }));
  // Words fill the positionals from left to right, so an item id can be given only after a type,
  // as in "ioc-add example.com domain 7". In "ioc-add example.com 7" the 7 lands in TYPE.
  subs.push_back(subcommand<IocAdd>(
      "ioc-add", "Add a single IOC manually (defanged or normal)",
      {
          pos<K::text>("VALUE", field(&IocAdd::value)).help("IOC value (defanged or normal)"),
          pos<K::text>("TYPE", field(&IocAdd::type))
              .help("Optional IOC type override (ip, domain, url, md5, sha1, sha256, email, cve)"),
          pos<K::i64>("ITEM_ID", field(&IocAdd::item_id)).help("Optional item id to attach this IOC to"),
      }));
  subs.push_back(subcommand<IocImport>(
      "ioc-import", "Import IOCs from a text file (one per line, or value,type)",
      {
          pos<K::text>("FILE", field(&IocImport::file)).help("Path to a text file containing IOCs"),
          pos<K::i64>("ITEM_ID", field(&IocImport::item_id)).help("Optional item id to attach these IOCs to"),
      }));
  subs.push_back(subcommand<IngestYesterdayOnly>("ingest-yesterday-only",
                                                 "Ingest past 24 hours sources from feeds", {}));
  // Neither option has a default, so with plain string fields both are required and the usage line
  // spells them out instead of covering them with [OPTIONS].
  subs.push_back(subcommand<IngestOther>("ingest-other", "Ingest other kinds of Rules as text",
                                         {
                                             opt<K::text>("dir", field(&IngestOther::dir)),
                                             opt<K::text>("kind", field(&IngestOther::kind)),
                                         }));
  subs.push_back(subcommand<ExtractIocsFromRules>("extract-iocs-from-rules",
                                                  "IOC Extraction from Rules (under construction)", {}));
  // An empty list still goes through the reader: --help works, and a stray word as in "enrich-iocs
  // all" is reported as an unexpected argument.
  subs.push_back(subcommand<EnrichIocs>("enrich-iocs", "IOC Enrichment via VirusTotal and URLHaus", {}));
  subs.push_back(
      subcommand<ExportStix>("export-stix", "Export ingested IOCs to STIX format",
                             {opt<K::text>("out", field(&ExportStix::out)).def("exports/iocs_stix.json")}));
  subs.push_back(
      subcommand<ExportIocsCsv>("export-iocs-csv", "Export IOCs to CSV format",
                                {opt<K::text>("out", field(&ExportIocsCsv::out)).def("exports/iocs.csv")}));
  subs.push_back(subcommand<SummarizeBatch>("summarize-batch", "Summarize all items at once", {}));
  subs.push_back(subcommand<SummarizeOne>("summarize-one", "Summarize Item by ID",
                                          {pos<K::i64>("ID", field(&SummarizeOne::id))}));
  subs.push_back(subcommand<UpdateTechniques>("update-techniques", "Generate MITRE techniques for an Item ID",
                                              {pos<K::i64>("ID", field(&UpdateTechniques::id))}));
  // The fields sit one level deeper, in the args member, hence the form of field with two member
  // pointers. db-path has no env, so for this command the parser does not read VORNE_TI_DB itself.
  subs.push_back(
      subcommand<TaxiiServe>("taxii-serve", "Vorne TI read-only local  TAXII 2.1 API",
                             {
                                 opt<K::text>("bind", field(&TaxiiServe::args, &TaxiiServeArgs::bind))
                                     .def("127.0.0.1:8080")
                                     .help("Bind address, e.g. 127.0.0.1:8080 or 0.0.0.0:8080"),
                                 opt<K::text>("api-key", field(&TaxiiServe::args, &TaxiiServeArgs::api_key))
                                     .help("API key for Authorization: Bearer <key>"),
                                 opt<K::text>("db-path", field(&TaxiiServe::args, &TaxiiServeArgs::db_path))
                                     .help("Optional DB path; if omitted, uses VORNE_TI_DB"),
                             }));
  // K::path fits only a plain std::filesystem::path, so without a def PATH must be given and shows
  // as <PATH>. A default with a space is quoted on the help page: [default: "STIX Import"].
  subs.push_back(subcommand<IngestStix>(
      "ingest-stix", "Offline STIX bundle Import",
      {
          pos<K::path>("PATH", field(&IngestStix::path)),
          opt<K::text>("source", field(&IngestStix::source)).def("STIX Import"),
          opt<K::text>("source-url", field(&IngestStix::source_url)).def("file://local"),
      }));
  subs.push_back(subcommand<BulkImportIocs>(
      "bulk-import-iocs", "Import IOCs in bulk via CSV",
      {
          pos<K::path>("PATH", field(&BulkImportIocs::path)),
          opt<K::text>("source", field(&BulkImportIocs::source)).def("IOC Import"),
          opt<K::text>("source-url", field(&BulkImportIocs::source_url)).def("file://local"),
      }));
  // db-path is the one argument in this table with env: the command line wins, then a non-empty
  // VORNE_TI_DB, and otherwise it stays absent or is reported missing, depending on its field
  // type.
  subs.push_back(subcommand<TaxiiIngest>(
      "taxii-ingest", "Ingest IOCs via TAXII from a TAXII server (Defaults to MITRE's TAXII server')",
      {
          opt<K::text>("server", field(&TaxiiIngest::server)).def(k_default_taxii_server),
          opt<K::text>("api-root", field(&TaxiiIngest::api_root)).def("/api/"),
          opt<K::text>("collection", field(&TaxiiIngest::collection)).def("Enterprise ATT&CK"),
          opt<K::text>("db-path", field(&TaxiiIngest::db_path)).env("VORNE_TI_DB"),
          opt<K::text>("api-key", field(&TaxiiIngest::api_key)).def(""),
      }));
  subs.push_back(subcommand<IngestPdfUrl>(
      "ingest-pdf-url", "Ingest a PDF report and extract IOCs,TTPs,YARA Rules etc",
      {
          opt<K::text>("url", field(&IngestPdfUrl::url)).help("PDF URL (e.g. https://.../report.pdf)"),
          opt<K::text>("source", field(&IngestPdfUrl::source))
              .help("Optional override for the source label stored in DB"),
      }));
  subs.push_back(subcommand<BackfillTags>(
      "backfill-tags", "Reprocess items to detect and backfill CVE and malware-family tags",
      {pos<K::i64>("DAYS", field(&BackfillTags::days))}));
  // A row added after this one needs its record as the next alternative of Commands, or
  // subcommand_name would report the wrong name.
  subs.push_back(subcommand<ResetDb>("reset-db", "Drop all tables and start fresh (DANGEROUS)", {}));
  // Rows are appended to what cmd already holds, so a second call on the same object would
  // duplicate them all.
  return cmd;
}

}  // namespace vt::cli
