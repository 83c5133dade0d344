/*
 * Turns the parsed subcommand into a call to the module that does the work. dispatch visits the
 * command variant, and overload resolution picks the run_arm for the type it holds. An arm passes
 * on its arguments with what it needs from the RunContext, such as the command connection or the
 * path text; the feed arms go through with_ingest_startup and the X arms through twitter_run. The
 * Result goes back to the caller as the outcome of the run, so an arm reports failure by returning
 * it, not by printing.
 */
#include "engine/app/arms.hpp"

#include "engine/cli/cli.hpp"
#include "engine/enrich/enrich_pass.hpp"
#include "engine/exports/ioc_exports.hpp"
#include "engine/exports/list_stats.hpp"
#include "engine/exports/recent_exports.hpp"
#include "engine/exports/retention.hpp"
#include "engine/feeds/ingest_arms.hpp"
#include "engine/ioc/ioc_arms.hpp"
#include "engine/mitre_tech/techniques.hpp"
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "engine/rules/artifact_commands.hpp"
#include "engine/rules/rule_import.hpp"
#include "engine/summarizer/summary_commands.hpp"
#include "engine/tagging/backfill.hpp"
#include "engine/tagging/tag_commands.hpp"
#include "engine/taxii/key_check.hpp"
#include "engine/taxii/pull.hpp"
#include "engine/taxii/server.hpp"
#include "engine/twitter/twitter_arms.hpp"
#include "engine/twitter/x_api.hpp"
#include "shared/clock.hpp"
#include "shared/console.hpp"
#include "shared/schema.hpp"
#include "shared/time.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace vt::app {
namespace {

// The window of `backfill-tags` when no DAYS is given.
constexpr int64_t k_backfill_days = 8;

// A limit beyond the signed range is no limit.
int64_t row_limit(size_t limit) {
  // -1 stands for "no limit" here. A limit of 500 stays 500, while 2^63, one above the largest
  // signed value, becomes -1 instead of being cast to some other negative number.
  return limit > static_cast<size_t>(std::numeric_limits<int64_t>::max()) ? -1 : static_cast<int64_t>(limit);
}

// The time text of an import, taken once per run.
std::string import_time() {
  return format_time_text(system_clock().now());
}

// The client `ingest` builds for itself names the maker's address in its "www." form.
std::string ingest_user_agent() {
  std::string url = VT_MAKER_URL;
  size_t host = url.find("://");
  host = host == std::string::npos ? 0 : host + 3;
  if (url.compare(host, 4, "www.") != 0) {
    url.insert(host, "www.");
  }
  return fmt::format("-VorneCTI/v1.4 (+{})", url);
}

// The start-up values the ingest commands borrow.
template <typename F>
Result<void> with_ingest_startup(RunContext& ctx, F&& arm) {
  // `agent` and `startup` live only until this function returns. The arm must therefore finish its
  // work inside the call and keep no reference to the start-up values. The fields are filled by
  // position, so their order here must follow the declaration of IngestStartup.
  const std::string agent = ingest_user_agent();
  feeds::IngestStartup startup{ctx.db_path.text, ctx.http,       ctx.feed_urls, ctx.source_index,
                               ctx.cli,          system_clock(), agent};
  return arm(startup);
}

// The X tasks store into --db as written, not into the start-up's path.
twitter::TwitterRun twitter_run(const RunContext& ctx) {
  return {ctx.cli.db, twitter::x_api_base(), system_clock()};
}

// One arm per subcommand, in declaration order; there is no default arm, so a subcommand
// without one does not compile.
Result<void> run_arm(const cli::Ingest& args, RunContext& ctx) {
  // The lambda captures by reference, which holds because with_ingest_startup runs it before
  // returning. The connection is passed separately, since the start-up values carry only the path
  // text.
  return with_ingest_startup(
      ctx, [&](const feeds::IngestStartup& s) { return feeds::cmd_ingest(ctx.conn, args, s); });
}
Result<void> run_arm(const cli::List& args, RunContext& ctx) {
  return exports::list_items(ctx.conn, static_cast<int64_t>(args.limit), args.include_junk);
}
Result<void> run_arm(const cli::Retain&, RunContext& ctx) {
  return exports::apply_retention(ctx.conn);
}
Result<void> run_arm(const cli::Export& args, RunContext& ctx) {
  // The exports take their limit through row_limit, so a huge value means all rows.
  return exports::export_items_csv(ctx.conn, args.out, row_limit(args.limit), args.include_junk);
}
Result<void> run_arm(const cli::ExportIocs& args, RunContext& ctx) {
  return exports::export_recent_iocs_csv(ctx.conn, args.out, row_limit(args.limit), args.include_junk);
}
Result<void> run_arm(const cli::Stats& args, RunContext& ctx) {
  return exports::print_stats(ctx.conn, args.days, args.include_junk);
}
Result<void> run_arm(const cli::IngestTwitter& args, RunContext& ctx) {
  // The X commands get no connection from the context, only the path, the API base and the clock
  // in the TwitterRun.
  return twitter::cmd_ingest_twitter(args, twitter_run(ctx));
}
Result<void> run_arm(const cli::IngestTwitterUsers& args, RunContext& ctx) {
  return twitter::cmd_ingest_twitter_users(args, twitter_run(ctx));
}
Result<void> run_arm(const cli::AddTag& args, RunContext& ctx) {
  // TRY returns from the arm on an error, so the "[+]" line appears only once the tag is stored.
  // The other arms that print a success line rely on the same order.
  TRY(tagging::add_item_tag(ctx.conn, args.item_url, args.name, args.kind));
  out("[+] Tagged item with {} ({})", args.name, args.kind);
  return ok();
}
Result<void> run_arm(const cli::ListTags& args, RunContext& ctx) {
  return tagging::list_item_tags(ctx.conn, args.item_url);
}
Result<void> run_arm(const cli::FindByTag& args, RunContext& ctx) {
  return tagging::find_items_by_tag(ctx.conn, args.name, args.days, args.include_junk);
}
Result<void> run_arm(const cli::AddArtifact& args, RunContext& ctx) {
  // Both the file and the content argument are handed on as they are; choosing between them is
  // left to the callee.
  TRY(rules::add_item_artifact(ctx.conn, args.item_url, args.kind, args.name, args.file, args.content));
  out("[+] Artifact added: kind={}, name='{}'", args.kind, args.name);
  return ok();
}
Result<void> run_arm(const cli::ListArtifacts& args, RunContext& ctx) {
  return rules::list_item_artifacts(ctx.conn, args.item_url);
}
Result<void> run_arm(const cli::ExportArtifacts& args, RunContext& ctx) {
  // The arguments go by position, with the row limit last, behind the junk flag.
  TRY(rules::export_artifacts_ndjson(ctx.conn, args.kind, args.out, args.days, args.include_junk,
                                     row_limit(args.limit)));
  out("[+] Exported {} artifacts to {}", args.kind, args.out);
  return ok();
}
Result<void> run_arm(const cli::AutoExport& args, RunContext& ctx) {
  return with_ingest_startup(
      ctx, [&](const feeds::IngestStartup& s) { return feeds::cmd_auto_export(ctx.conn, args, s); });
}
Result<void> run_arm(const cli::IngestSingleFeed& args, RunContext& ctx) {
  return with_ingest_startup(
      ctx, [&](const feeds::IngestStartup& s) { return feeds::cmd_ingest_single_feed(ctx.conn, args, s); });
}
Result<void> run_arm(const cli::IngestSingle& args, RunContext& ctx) {
  return with_ingest_startup(
      ctx, [&](const feeds::IngestStartup& s) { return feeds::cmd_ingest_single(ctx.conn, args, s); });
}
Result<void> run_arm(const cli::IocAdd& args, RunContext& ctx) {
  return ioc::run_ioc_add(ctx.conn, args.value, args.type, args.item_id);
}
Result<void> run_arm(const cli::IocImport& args, RunContext& ctx) {
  return ioc::run_ioc_import(ctx.conn, args.file, args.item_id);
}
Result<void> run_arm(const cli::IngestYesterdayOnly& args, RunContext& ctx) {
  return with_ingest_startup(ctx, [&](const feeds::IngestStartup& s) {
    return feeds::cmd_ingest_yesterday_only(ctx.conn, args, s);
  });
}
Result<void> run_arm(const cli::IngestOther& args, RunContext& ctx) {
  // The arm must return Result<void>, so an error is passed on and whatever a success carries is
  // dropped.
  TRY(rules::import_rule_files(ctx.conn, args.dir, args.kind));
  return ok();
}
Result<void> run_arm(const cli::ExtractIocsFromRules&, RunContext& ctx) {
  TRY(rules::extract_iocs_from_rule_artifacts(ctx.conn));
  return ok();
}
Result<void> run_arm(const cli::EnrichIocs&, RunContext& ctx) {
  // Only the clock is named, so the other members of the options keep their defaults.
  return enrich::enrich_pending_iocs(ctx.conn, {.clock = system_clock()});
}
Result<void> run_arm(const cli::ExportStix& args, RunContext& ctx) {
  return exports::export_iocs_stix(ctx.conn, args.out);
}
Result<void> run_arm(const cli::ExportIocsCsv& args, RunContext& ctx) {
  return exports::export_iocs_csv(ctx.conn, args.out);
}
Result<void> run_arm(const cli::SummarizeBatch&, RunContext& ctx) {
  return summarizer::cmd_summarize_batch(ctx.conn);
}
Result<void> run_arm(const cli::SummarizeOne& args, RunContext& ctx) {
  // Takes the path text and not the command connection, unlike the batch form above.
  return summarizer::cmd_summarize_one(ctx.db_path.text, args.id);
}
Result<void> run_arm(const cli::UpdateTechniques& args, RunContext& ctx) {
  return mitre_tech::run_update_techniques(ctx.conn, args.id);
}
Result<void> run_arm(const cli::TaxiiServe& args, RunContext&) {
  // The address, key and database come from the subcommand's own arguments, so the context is left
  // unnamed. The database served is therefore the one named there, independent of the command
  // connection.
  return taxii::serve_taxii(args.args.bind, taxii::default_taxii_api_key(args.args.api_key),
                            args.args.db_path);
}
Result<void> run_arm(const cli::IngestStix& args, RunContext& ctx) {
  // The import time is passed in as text, so the importer need not read the clock for it. The
  // counters are printed only if the whole import returned without error.
  const auto stats = TRY(offline_ingestion::import_stix_bundle(ctx.conn, args.path, args.source,
                                                               args.source_url, import_time()));
  out("[+] STIX import OK: item_id={} indicators_seen={} iocs_inserted={} tags_linked={}", stats.item_id,
      stats.indicators_seen, stats.iocs_inserted, stats.tags_linked);
  return ok();
}
Result<void> run_arm(const cli::BulkImportIocs& args, RunContext& ctx) {
  // Same shape as the STIX arm, but counted in lines: the report sets lines seen beside those
  // inserted and skipped.
  const auto stats = TRY(
      offline_ingestion::import_ioc_file(ctx.conn, args.path, args.source, args.source_url, import_time()));
  out("[+] IOC import OK: item_id={} lines_seen={} inserted={} skipped={}", stats.item_id, stats.lines_seen,
      stats.inserted, stats.skipped);
  return ok();
}
Result<void> run_arm(const cli::TaxiiIngest& args, RunContext& ctx) {
  taxii::TaxiiClientSettings settings;
  settings.user_agent = taxii::taxii_user_agent();
  // The top-level --timeout (default 30 s) bounds each request, as for the shared client.
  settings.request_timeout = std::chrono::seconds(ctx.cli.timeout);
  // The pull is given the subcommand's own database path, not the command connection. The braces
  // fill the request by position, so the order server, root, collection, database, key matters.
  return taxii::pull_taxii_collection(
      {args.server, args.api_root, args.collection, args.db_path, args.api_key}, settings);
}
Result<void> run_arm(const cli::IngestPdfUrl& args, RunContext& ctx) {
  return with_ingest_startup(
      ctx, [&](const feeds::IngestStartup& s) { return feeds::cmd_ingest_pdf_url(ctx.conn, args, s); });
}
Result<void> run_arm(const cli::BackfillTags& args, RunContext& ctx) {
  // The link tables must exist before the backfill writes its rows, so their schema runs first and
  // an error there ends the arm before any tagging.
  TRY(ctx.conn.exec(db::k_link_table_schema));
  const size_t count =
      TRY(tagging::backfill_cves_and_malware(ctx.conn, args.days.value_or(k_backfill_days), system_clock()));
  out("Backfill complete. Inserted/ignored {} rows.", count);
  return ok();
}
Result<void> run_arm(const cli::ResetDb&, RunContext& ctx) {
  // The order is fixed: reset first, then the schema. The success line below needs both to have
  // worked.
  TRY(db::reset_db(ctx.conn));
  // The dropped tables come back at once, empty: a viewer or another process that has the
  // file open must not meet a database without `items` until the next start.
  TRY(db::init_db(ctx.conn));
  out_line("[+] Database reset (all data removed).");
  return ok();
}

}  // namespace

Result<void> dispatch(RunContext& ctx) {
  // std::visit needs one return type for all alternatives, which is why each run_arm returns
  // Result<void>, even where the module gives back counters. The lambda borrows `ctx`, and the
  // visit is over before dispatch returns.
  return std::visit([&ctx](const auto& args) { return run_arm(args, ctx); }, ctx.cli.command);
}

}  // namespace vt::app
