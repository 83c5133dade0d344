/*
 * Runs the three commands that take in one feed, one web page or one PDF. Each downloads its
 * argument first and opens a database connection of its own only after that, so a failed download
 * ends the command before the database is opened. The text is then extracted, the item stored and
 * the analysis chain run on it, in that order, because the chain looks the item up by its link.
 * The page and PDF commands stop at the first error, while the feed command skips entries it
 * cannot fetch or read.
 */
#include "engine/feeds/article_fetch.hpp"
#include "engine/feeds/feed_item_store.hpp"
#include "engine/feeds/ingest_arms.hpp"
#include "engine/feeds/item_chain.hpp"
#include "engine/feeds/page_meta.hpp"
#include "engine/feeds/pdf_text.hpp"
#include "engine/feeds/site_rules.hpp"
#include "engine/ioc/extract.hpp"
#include "engine/net/feed.hpp"
#include "engine/store/items.hpp"
#include "engine/summarizer/article_text.hpp"
#include "shared/console.hpp"
#include "shared/schema.hpp"
#include "shared/text.hpp"

namespace vt::feeds {
namespace {

constexpr const char* k_page_accept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1";
constexpr const char* k_pdf_user_agent = "VorNE-CTI/v1.4";
// A PDF server that never finishes would otherwise keep the command waiting for good.
constexpr std::chrono::seconds k_pdf_fallback_timeout{120};

// A URL that does not parse is no error here: the callers fall back to a fixed name or to the raw
// argument.
std::optional<net::Url> parse_url(std::string_view text) {
  auto url = net::Url::parse(text);
  if (!url) {
    return std::nullopt;
  }
  return std::move(url).value();
}

std::optional<std::string> url_host(const std::optional<net::Url>& url) {
  if (!url || !url->host() || url->host()->empty()) {
    return std::nullopt;
  }
  return std::string(*url->host());
}

// A GET whose failure, status outside 2xx or body ends the command.
Result<net::HttpResponse> get_success(const net::HttpClient& client, const net::HttpRequest& request) {
  net::HttpResponse response = TRY(client.send(request));
  if (!response.is_success()) {
    return net::status_error(response);
  }
  return response;
}

Result<db::Database> open_with_schema(const std::string& path) {
  auto db = TRY(db::Database::open(path));
  TRY(db::init_db(db));
  return db;
}

}  // namespace

// Built from scheme and host alone. The fallback stands in for a missing host; nothing is returned
// only when the URL did not parse, and the callers then use the argument itself.
std::optional<std::string> site_root_url(const std::optional<net::Url>& url, std::string_view fallback_host) {
  if (!url) {
    return std::nullopt;
  }
  std::string host = url_host(url).value_or(std::string(fallback_host));
  return fmt::format("{}://{}/", url->scheme(), host);
}

// The path "/docs/report.pdf" gives "report.pdf" and "/docs/" gives an empty string, which is not
// the same as nothing: nothing means no parsed URL or an opaque path.
std::optional<std::string> url_last_segment(const std::optional<net::Url>& url) {
  if (!url || url->has_opaque_path()) {
    return std::nullopt;
  }
  const std::string& path = url->path();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

net::HttpClientConfig pdf_client_config(const cli::Cli& cli) {
  net::HttpClientConfig config;
  config.user_agent = k_pdf_user_agent;
  config.timeout = cli.timeout > 0 ? std::chrono::seconds(cli.timeout) : k_pdf_fallback_timeout;
  return config;
}

std::string default_pdf_title(const std::optional<std::string>& title) {
  return title.value_or("PDF Report");
}

std::string refine_research_blog_text(std::string text, const net::HttpClient& client, const net::Url& url,
                                      std::string_view page_body) {
  // The same two roads as the feed tasks' research-blog pass.
  return fetch_research_blog_article(std::move(text), client, url, page_body);
}

Result<void> cmd_ingest_single_feed(db::Database& db, const cli::IngestSingleFeed& args,
                                    const IngestStartup& startup) {
  (void)db;  // the command keeps to one connection of its own
  // Read once, so all entries of the run carry the same ingest time.
  const Timestamp ingest_time = startup.clock.now();
  const net::HttpClient& client = *startup.client;
  net::HttpResponse response = TRY(get_success(client, net::HttpRequest::get(args.url)));
  net::ParsedFeed feed = TRY(net::parse_feed(response.text(), "UTF-8"));

  db::Database conn = TRY(db::Database::open(startup.db_path_text));
  (void)db::init_db(conn);  // a failed schema batch shows up in the first write
  std::string source_name = feed.title ? feed.title->content : args.url;
  const store::SourceMetaIndex no_sources;

  for (const net::FeedEntry& entry : feed.entries) {
    std::optional<std::string> link = entry_link(entry);
    if (!link) {
      err("[!] entry without link in {}", args.url);
      continue;
    }
    if (link->find('|') != std::string::npos) {
      err("[!] bad url candidate (has '|'): {}  feed={}", *link, args.url);
      continue;
    }
    // Stays empty after a failed fetch or a bad status, so those entries are also reported as
    // empty below and skipped.
    std::string body;
    auto page = client.get(*link);
    if (!page) {
      err("[!] fetch failed: {} -> {}", *link, page.error().message());
    } else if (!page->is_success()) {
      err("[!] bad status: {} -> {}", *link, net::status_error(*page).message());
    } else {
      body = page->text();
    }
    if (body.empty()) {
      err("[!] empty html, skipping: {}", *link);
      continue;
    }
    std::string text = summarizer::html_to_article_text(body);
    if (text::is_blank(text)) {
      err("[!] no extractable content, skipping: {}", *link);
      continue;
    }
    // A failed store is only printed and the chain still runs. It looks the link up, so an item
    // from an earlier run is analysed, while a missing one ends the command.
    auto stored = store_feed_item(conn, source_name, args.url, entry, no_sources, ingest_time, text);
    if (!stored) {
      err("[!] upsert failed: {}", stored.error().message());
    }
    // An error here leaves the remaining entries unread, unlike the skips above.
    TRY(run_item_chain(conn, ChainForm::single_feed, *link, text, startup.db_path_text));
  }
  out("[+] Ingested: {}", source_name);
  return ok();
}

Result<void> cmd_ingest_single(db::Database& db, const cli::IngestSingle& args,
                               const IngestStartup& startup) {
  (void)db;
  const Timestamp ingest_time = startup.clock.now();
  const net::HttpClient& client = *startup.client;
  net::HttpRequest request = net::HttpRequest::get(args.url);
  request.header("accept", k_page_accept);
  net::HttpResponse response = TRY(get_success(client, request));
  std::string body = response.text();
  // Works on tags and attributes, so it needs the raw markup and not the extracted text.
  PageMeta meta = extract_page_metadata(body);
  std::string text = summarizer::html_to_article_text(body);

  db::Database conn = TRY(open_with_schema(startup.db_path_text));
  std::optional<net::Url> url = parse_url(args.url);
  std::string source = args.source ? *args.source : url_host(url).value_or("Manual");
  std::string source_url = site_root_url(url, "Manual").value_or(args.url);
  if (url && is_vendor_domain_host(url->domain())) {
    text = refine_research_blog_text(std::move(text), client, *url, body);
  }
  std::optional<Timestamp> published;
  // Only the instant in UTC is stored: 10:00 at +02:00 becomes 08:00 and the page's own offset is
  // dropped.
  if (meta.published) {
    published = meta.published->utc;
  }
  // Must come before the chain, whose single_url form fails when the row does not exist.
  TRY(store::upsert_item(conn, source, source_url, args.url, meta.title, meta.author, published, ingest_time,
                         text));
  TRY(run_item_chain(conn, ChainForm::single_url, args.url, text, startup.db_path_text));
  out("[ingest:url] source='{}' url={} title='{}'", source, args.url, meta.title.value_or("<none>"));
  return ok();
}

Result<void> cmd_ingest_pdf_url(db::Database& db, const cli::IngestPdfUrl& args,
                                const IngestStartup& startup) {
  (void)db;
  // A client of its own, built with the PDF user agent and timeout; the shared one in startup is
  // not used.
  auto client = TRY(net::HttpClient::create(pdf_client_config(startup.cli)));
  const Timestamp ingest_time = startup.clock.now();

  net::HttpResponse response = TRY(get_success(*client, net::HttpRequest::get(args.url)));
  // The raw body is passed on, not text(), because a PDF is binary and must reach the reader
  // unchanged.
  std::string text = TRY(pdf_bytes_to_text(response.body));

  db::Database conn = TRY(open_with_schema(startup.db_path_text));
  std::optional<net::Url> url = parse_url(args.url);
  std::string source = args.source ? *args.source : url_host(url).value_or("PDF");
  std::string source_url = site_root_url(url, "PDF").value_or(args.url);
  std::string title = default_pdf_title(url_last_segment(url));
  TRY(store::upsert_item(conn, source, source_url, args.url, title, std::nullopt, std::nullopt, ingest_time,
                         text));

  // The PDF form gives an outcome or an error, and TRY returns on the error, so chain can be
  // dereferenced below.
  std::optional<ChainOutcome> chain =
      TRY(run_item_chain(conn, ChainForm::pdf, args.url, text, startup.db_path_text));
  std::string now_text = format_time_text(startup.clock.now());
  // The chain leaves observables out on the PDF road, so they are extracted here, after it, under
  // the item id it found.
  size_t iocs = TRY(ioc::extract_and_store_iocs(conn, chain->item_id, text, now_text));
  out("[ingest:pdf] item_id={} extracted_rules={} extracted_iocs={} url={}", chain->item_id,
      chain->rules_added, iocs, args.url);
  return ok();
}

}  // namespace vt::feeds
