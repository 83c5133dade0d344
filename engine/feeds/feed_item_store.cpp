/*
 * Turns one parsed feed entry into a row of the items table, or refreshes the row already stored
 * under the same address. The entry's link is the identity of an item, while the host of the feed
 * (or of the entry) selects the source record that supplies publisher, country and confidence.
 * store_feed_item joins the two: it looks the address up first, then either updates the
 * publication time, and sometimes the text, or inserts a new row together with its indicators.
 */
#include "engine/feeds/feed_item_store.hpp"

#include "engine/ioc/extract.hpp"
#include "engine/net/dates.hpp"
#include "engine/net/feed_fetch.hpp"
#include "engine/net/url.hpp"
#include "shared/text.hpp"

#include <algorithm>

namespace vt::feeds {
namespace {

// SQLite's length() gives NULL for NULL content; IFNULL makes that 0, so a row without text counts
// as short and can still be filled in.
constexpr const char* k_find_stored_sql =
    "SELECT id, published_at, IFNULL(length(content), 0) FROM items WHERE item_url = ?1";
// Neither update touches title, author, source or first_seen_at: those keep the values of the
// first insert.
constexpr const char* k_update_text_sql = "UPDATE items SET published_at=?1, content=?2 WHERE id=?3";
constexpr const char* k_update_published_sql = "UPDATE items SET published_at=?1 WHERE id=?2";
// The literal 0 fills is_junk, so from there on parameter numbers run one behind the column
// positions: country is the ninth column but takes ?8.
constexpr const char* k_insert_sql =
    "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, is_junk, "
    "country, confidence, content) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9, ?10)";

// Stored text shorter than this is replaced by a new non-blank text on a later visit.
constexpr int64_t k_short_content_chars = 400;

// An unparsable URL, a missing host and an empty host all give nullopt, so site_key needs one test
// for its fallback. The host is copied out because `parsed` ends with this function.
std::optional<std::string> host_of(std::string_view url) {
  auto parsed = net::Url::parse(url);
  if (!parsed) {
    return std::nullopt;
  }
  auto host = parsed->host();
  if (!host || host->empty()) {
    return std::nullopt;
  }
  return std::string(*host);
}

struct StoredRow {
  int64_t id = 0;
  std::optional<std::string> published_at;
  int64_t content_chars = 0;
};

// No match is a success holding an empty optional; only a database failure is an error. The caller
// relies on that difference to choose between insert and update.
Result<std::optional<StoredRow>> find_stored(db::Database& db, const std::string& item_url) {
  auto st = TRY(db.cached(k_find_stored_sql));
  st.bind(1, item_url);
  if (!TRY(st.step())) {
    return std::optional<StoredRow>();
  }
  return std::optional<StoredRow>(StoredRow{st.get_int64(0), st.get_optional_text(1), st.get_int64(2)});
}

// The stored time is kept unless the new one is strictly earlier; a stored text that does not
// read as a time counts as now, so any past time replaces it.
std::string earlier_publication(const std::optional<std::string>& stored, const std::string& fresh) {
  if (!stored) {
    return fresh;
  }
  // One clock reading serves both texts, so two unreadable times compare equal and the stored one
  // stays. The comparison is between instants, not strings: "2024-05-01T01:00:00+02:00" is 23:00
  // UTC on 30 April and so beats a stored "2024-05-01T00:00:00Z".
  Timestamp now = utc_now();
  auto read = [&](const std::string& t) {
    auto parsed = net::parse_rfc3339(t);
    return parsed ? parsed->utc : now;
  };
  return read(fresh) < read(*stored) ? fresh : *stored;
}

}  // namespace

std::optional<std::string> entry_link(const net::FeedEntry& entry) {
  for (const auto& link : entry.links) {
    if (link.rel && *link.rel == "alternate") {
      if (!link.href.empty()) {
        return link.href;
      }
      break;
    }
  }
  if (!entry.links.empty() && !entry.links.front().href.empty()) {
    return entry.links.front().href;
  }
  if (entry.id.starts_with("http://") || entry.id.starts_with("https://")) {
    return entry.id;
  }
  return std::nullopt;
}

std::string site_key(std::string_view feed_url, std::string_view item_url) {
  auto host = host_of(feed_url);
  if (!host) {
    host = host_of(item_url);
  }
  if (!host) {
    return {};
  }
  std::string key = text::ascii_lower(*host);
  if (key.starts_with("www.")) {
    key.erase(0, 4);
  }
  return key;
}

// The result points into `sources` and must not be used after that index is changed or destroyed.
const store::SourceMeta* find_source_meta(const store::SourceMetaIndex& sources, const std::string& key) {
  if (auto it = sources.find(key); it != sources.end()) {
    return &it->second;
  }
  // A key with a single dot already consists of two labels, so a second lookup would only repeat
  // the first. "news.blog.test" has two dots and is tried again as "blog.test".
  if (std::count(key.begin(), key.end(), '.') >= 2) {
    if (auto it = sources.find(net::registered_domain(key)); it != sources.end()) {
      return &it->second;
    }
  }
  return nullptr;
}

Result<void> store_feed_item(db::Database& db, std::string_view source_name, std::string_view feed_url,
                             const net::FeedEntry& entry, const store::SourceMetaIndex& sources,
                             Timestamp ingest_time, std::string_view content) {
  std::optional<std::string> item_url = entry_link(entry);
  if (!item_url) {
    return ok();
  }
  // The site key falls back to the first link, as a feed's links name its site.
  std::string_view fallback = entry.links.empty() ? std::string_view(*item_url) : entry.links.front().href;
  const store::SourceMeta* meta = find_source_meta(sources, site_key(feed_url, fallback));

  std::string title = entry.title ? entry.title->content : std::string();
  std::optional<std::string> author;
  if (!entry.authors.empty()) {
    author = entry.authors.front().name;
  }
  // An entry without dates gets the ingest time. On later visits that time is later than the
  // stored one, so earlier_publication keeps the time of the first visit.
  Timestamp published = entry.published ? *entry.published : entry.updated ? *entry.updated : ingest_time;
  std::string published_text = format_time_text(published);
  std::string first_seen_text = format_time_text(ingest_time);
  std::string confidence = meta && meta->confidence ? store::confidence_label(*meta->confidence) : "Medium";

  std::optional<StoredRow> stored = TRY(find_stored(db, *item_url));
  if (stored) {
    std::string chosen = earlier_publication(stored->published_at, published_text);
    // Both conditions matter: 399 stored characters allow a replacement and 400 do not, and a
    // blank new text, as after a failed fetch, must not wipe what is stored.
    if (stored->content_chars < k_short_content_chars && !text::is_blank(content)) {
      auto st = TRY(db.cached(k_update_text_sql));
      st.bind(1, chosen).bind(2, content).bind(3, stored->id);
      TRY(st.run());
      TRY(ioc::extract_and_store_iocs(db, stored->id, content, first_seen_text));
      return ok();
    }
    // Here the text stays as it is, so its indicators are not extracted again.
    auto st = TRY(db.cached(k_update_published_sql));
    st.bind(1, chosen).bind(2, stored->id);
    return st.run();
  }

  std::string source = meta && meta->publisher ? *meta->publisher : std::string(source_name);
  std::string country = meta && meta->country ? *meta->country : std::string();

  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  {
    auto st = TRY(db.cached(k_insert_sql));
    st.bind(1, source).bind(2, feed_url).bind(3, *item_url).bind(4, title).bind(5, author);
    st.bind(6, published_text)
        .bind(7, first_seen_text)
        .bind(8, country)
        .bind(9, confidence)
        .bind(10, content);
    TRY(st.run());
  }
  // Read before the indicators are stored, because a further insert on this connection would
  // change the last row id.
  int64_t item_id = db.last_insert_rowid();
  std::string ioc_text;
  // Without article text the indicators come from the feed's own title, summary and body. The line
  // breaks keep the end of one part from running into the next, and they also make `ioc_text`
  // non-empty, which is what selects it over `content` below. The stored content column is not
  // changed by this.
  if (text::is_blank(content)) {
    std::string summary = entry.summary ? entry.summary->content : std::string();
    std::string body = entry.content && entry.content->body ? *entry.content->body : std::string();
    ioc_text = fmt::format("{}\n{}\n{}", title, summary, body);
  }
  // The indicators commit with the item: a failure leaves neither.
  TRY(ioc::extract_and_store_iocs(db, item_id, ioc_text.empty() ? content : std::string_view(ioc_text),
                                  first_seen_text));
  return tx.commit();
}

}  // namespace vt::feeds
