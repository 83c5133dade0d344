#pragma once

#include "engine/cli/cli.hpp"
#include "engine/net/http.hpp"
#include "engine/net/url.hpp"
#include "engine/store/sources.hpp"
#include "shared/clock.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::feeds {

// What the start-up hands the ingest commands; all borrowed for the length of one command.
struct IngestStartup {
  const std::string& db_path_text;
  const std::shared_ptr<net::HttpClient>& client;  // user agent and the global --timeout
  const std::vector<std::string>& feeds;           // start-up feed list, exact duplicates removed
  const store::SourceMetaIndex& sources;
  const cli::Cli& cli;  // global options
  Clock& clock;
  std::string_view ingest_user_agent;  // of the client `ingest` builds for itself
};

// `ingest`: its own client, feed list (--feeds) and source records (--sources), feeds
// de-duplicated, one task per feed, then the 14-day statistics. Fails when the client cannot
// be built, the feed list cannot be read or parsed, or the closing statistics fail.
Result<void> cmd_ingest(db::Database& db, const cli::Ingest& args, const IngestStartup& startup);

// `auto-export`: its own client (--timeout) and feed list (--feeds, not de-duplicated), the
// feed ingest, retention, the articles and indicators files of the last --days days in
// --out-dir, then, with --webhook-url, the indicators pushed as one JSON document. The first
// failing step ends it; files written before stay.
Result<void> cmd_auto_export(db::Database& db, const cli::AutoExport& args, const IngestStartup& startup);

// `ingest-yesterday-only`: the start-up feed list, only entries of the three whole UTC days
// before today, then the statistics. Fails only when the closing statistics fail.
Result<void> cmd_ingest_yesterday_only(db::Database& db, const cli::IngestYesterdayOnly& args,
                                       const IngestStartup& startup);

// `ingest-single-feed URL`: one feed, strictly; the feed's failure, the item lookup and rule
// detection end the command.
Result<void> cmd_ingest_single_feed(db::Database& db, const cli::IngestSingleFeed& args,
                                    const IngestStartup& startup);

// `ingest-single URL [SOURCE]`: one web page stored as an item; every failure of the main
// road ends the command.
Result<void> cmd_ingest_single(db::Database& db, const cli::IngestSingle& args, const IngestStartup& startup);

// `ingest-pdf-url --url U [--source S]`: one PDF report stored as an item with its rules and
// indicators; every failure ends the command.
Result<void> cmd_ingest_pdf_url(db::Database& db, const cli::IngestPdfUrl& args,
                                const IngestStartup& startup);

// Drops exact duplicates, then URLs whose host and path were seen before (scheme, port, query
// and fragment ignored); unparsable URLs are kept. Prints the counts and the dropped URLs on
// standard error and returns the kept URLs in file order.
std::vector<std::string> dedupe_feed_urls(const std::vector<std::string>& urls);

// Scheme, "://", host (the fallback when the URL has none) and "/"; none without a URL.
std::optional<std::string> site_root_url(const std::optional<net::Url>& url, std::string_view fallback_host);

// The text after the last "/" of the URL's path (empty when it ends with "/"); none without a
// URL or for a URL without path segments.
std::optional<std::string> url_last_segment(const std::optional<net::Url>& url);

// The client of `ingest-pdf-url`: its own user agent and the global --timeout as time limit
// (120 s when that is 0, so a stalled download cannot hold the command for good).
net::HttpClientConfig pdf_client_config(const cli::Cli& cli);

// The title, or "PDF Report" without one.
std::string default_pdf_title(const std::optional<std::string>& title);

// The article text of a page on the vendor's domain after the research-blog pass (block text of
// the page or its AMP variant, the cleaned markup); other pages keep `text`. Never fails.
std::string refine_research_blog_text(std::string text, const net::HttpClient& client, const net::Url& url,
                                      std::string_view page_body);

}  // namespace vt::feeds
