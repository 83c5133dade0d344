/*
 * Takes one feed from download to stored and analysed items. run_feed_task fetches and parses the
 * feed, settles its source name, opens a database connection of its own and then walks the
 * entries: link, page body, article text, store, analyses. A feed that cannot be fetched or a
 * database that cannot be opened ends the task, whereas an error on a single entry lets the loop
 * go on. ingest_feed_task is this loop with a style that takes every entry.
 */
#include "engine/feeds/feed_task.hpp"

#include "engine/feeds/article_fetch.hpp"
#include "engine/feeds/feed_item_store.hpp"
#include "engine/feeds/feed_task_detail.hpp"
#include "engine/feeds/item_chain.hpp"
#include "engine/feeds/site_rules.hpp"
#include "engine/net/feed_fetch.hpp"
#include "engine/net/url.hpp"
#include "engine/summarizer/article_text.hpp"
#include "shared/console.hpp"
#include "shared/db.hpp"
#include "shared/host_settings.hpp"
#include "shared/schema.hpp"
#include "shared/text.hpp"

#include <algorithm>

namespace vt::feeds {
namespace {

constexpr std::chrono::milliseconds k_default_retry_wait{1200};
// A server may ask for any wait; more than this would stall the whole run.
constexpr uint64_t k_max_retry_wait_s = 300;
constexpr size_t k_min_site_rule_words = 60;

std::optional<net::Url> parse_url(std::string_view text) {
  auto url = net::Url::parse(text);
  if (!url) {
    return std::nullopt;
  }
  return std::move(url).value();
}

// No URL and a URL without a host both give the empty string, so callers can test the host without
// checking for either case.
std::string host_text(const std::optional<net::Url>& url) {
  if (!url) {
    return {};
  }
  return std::string(url->host().value_or(""));
}

}  // namespace

std::string_view special_source_name() {
  return "Infosecurity Magazine";
}

std::string feed_source_name(const net::ParsedFeed& feed, std::string_view feed_url) {
  std::string name = feed.title ? feed.title->content : std::string(feed_url);
  // Some titles are themselves URLs. The title's own host decides when it parses; the feed URL is
  // consulted only when it does not, so a title that parses to a different host is kept as it
  // stands.
  if (name.size() >= 4 && name.starts_with("http")) {
    auto url = parse_url(name);
    if (!url) {
      url = parse_url(feed_url);
    }
    if (url && host_text(url).ends_with(settings::k_security_magazine_host_suffix)) {
      return std::string(special_source_name());
    }
  }
  return name;
}

std::chrono::milliseconds retry_after_wait(const std::optional<std::string>& retry_after) {
  if (!retry_after) {
    return k_default_retry_wait;
  }
  auto seconds = net::parse_retry_after(*retry_after);
  if (!seconds) {
    return k_default_retry_wait;
  }
  // The cap is applied to the plain number before it becomes a duration, so a huge value cannot
  // overflow the conversion to milliseconds. "5" waits 5 s, "600" waits 300 s.
  return std::chrono::seconds(std::min(*seconds, k_max_retry_wait_s));
}

std::string fetch_article_body(const net::HttpClient& client, const std::string& link, Clock& clock) {
  auto response = client.get(link);
  if (!response) {
    err("[!] fetch failed: {} -> {}", link, response.error().message());
    return {};
  }
  // Tested before the general status check, which would otherwise report a 429 as a plain bad
  // status and never retry.
  if (response->status == 429) {
    clock.sleep_for(retry_after_wait(response->retry_after()));
    auto retry = client.get(link);
    if (!retry) {
      err("[!] fetch failed after retry: {} -> {}", link, retry.error().message());
      return {};
    }
    // The second answer is judged by a different test from the first: only 400 to 599 is refused,
    // and a repeated 429 falls in that range, so there is no third request.
    if (retry->status >= 400 && retry->status <= 599) {
      err("[!] bad status after retry: {} -> {}", link, net::status_error(*retry).message());
      return {};
    }
    return retry->text();
  }
  if (!response->is_success()) {
    err("[!] bad status: {} -> {}", link, net::status_with_reason(response->status));
    return {};
  }
  return response->text();
}

// `prefer_site_rule_text` keeps its default of false, so make_article_text skips the site-rule
// override for these feeds.
void ingest_feed_task(FeedTaskInput input) {
  detail::FeedTaskStyle style;
  style.prefix = "[ingest-all]";
  style.chain_form = ChainForm::ingest_all;
  style.take_entry = [](const net::FeedEntry&) { return true; };
  detail::run_feed_task(std::move(input), style);
}

namespace detail {

std::string make_article_text(const net::HttpClient& client, const std::string& link, const std::string& body,
                              bool prefer_site_rule_text) {
  std::optional<net::Url> url = parse_url(link);
  std::optional<std::string_view> domain = url ? url->domain() : std::nullopt;
  std::string text = url ? extract_article_text(domain, body) : summarizer::html_to_article_text(body);
  // A site rule that yields 59 words is treated as a miss and the generic extractor's text takes
  // its place; 60 words are kept.
  if (text::word_count(text) < k_min_site_rule_words) {
    text = summarizer::html_to_article_text(body);
  }
  // This runs after the word-count fallback on purpose: a 40-word site-rule text, just replaced by
  // the generic one, wins again here as long as it is not blank.
  if (prefer_site_rule_text && domain == settings::k_site_rule_news_host) {
    // Without script and style text: when the site rule finds nothing this is the whole
    // page's text, and page code must not replace the article.
    std::string site_text = extract_article_text(domain, body, ScriptText::leave_out);
    if (!text::is_blank(site_text)) {
      text = std::move(site_text);
    }
  }
  // Last, because it receives the text chosen so far and hands back the one to use. It is given
  // the client as well, so it can make requests of its own.
  if (url && is_vendor_domain_host(domain)) {
    text = fetch_research_blog_article(std::move(text), client, *url, body);
  }
  return text;
}

// `input` is held by value until the function returns, so its permit, and with it the concurrency
// slot, stays taken through the last entry. `client` and `clock` are references to what it points
// to and must not outlive it.
void run_feed_task(FeedTaskInput input, const FeedTaskStyle& style) {
  const net::HttpClient& client = *input.client;
  Clock& clock = *input.clock;
  auto feed = net::fetch_and_parse(client, input.feed_url);
  if (!feed) {
    err("{} fetch_and_parse failed for {}: {}", style.prefix, input.feed_url, feed.error().message());
    return;
  }
  std::string source_name = feed_source_name(*feed, input.feed_url);

  // Opened only after the feed has parsed, so an unreachable feed never touches the database.
  auto opened = db::Database::open(input.db_path);
  if (!opened) {
    err("{} SQLite open failed for {}: {}", style.prefix, input.db_path, opened.error().message());
    return;
  }
  db::Database db = std::move(opened).value();
  (void)db::init_db(db);  // a failed schema batch shows up in the first write

  for (const net::FeedEntry& entry : feed->entries) {
    if (!style.take_entry(entry)) {
      continue;
    }
    std::optional<std::string> link = entry_link(entry);
    if (!link) {
      err("[!] entry without link in {}", input.feed_url);
      continue;
    }
    std::string host = host_text(parse_url(*link));
    std::string body;
    // The two roads treat failure differently. A failed guarded fetch skips the entry altogether,
    // while the ordinary road returns an empty body and the entry still goes on to be stored, with
    // the feed's own fields as the source of indicators if no text results.
    if (host.ends_with(settings::k_guarded_news_domain)) {
      auto response = net::fetch_with_host_guard(client, *link, clock);
      if (!response) {
        err("[!] Fetch error (BC guard): {} -> {}", *link, response.error().message());
        continue;
      }
      body = response->text();
    } else {
      body = fetch_article_body(client, *link, clock);
    }

    std::string text = make_article_text(client, *link, body, style.prefer_site_rule_text);
    // Storing has to precede run_item_chain, which finds the item by this same link. After a
    // failed store the chain is still called; it can work on a row from an earlier visit, and
    // otherwise finds no id and does nothing.
    auto stored =
        store_feed_item(db, source_name, input.feed_url, entry, input.sources, input.ingest_time, text);
    if (!stored) {
      err("{} upsert failed: {}", style.prefix, stored.error().message());
    }
    (void)run_item_chain(db, style.chain_form, *link, text, input.db_path);
  }
  out("{} {}", style.prefix, source_name);
}

}  // namespace detail
}  // namespace vt::feeds
