/*
 * Pulls one collection from a TAXII server into SQLite in two separate phases. First all network
 * work is done: discovery, the collection list, then the object pages, gathered in memory under
 * limits on bytes and page count. Only when the last page has arrived is the database opened and
 * written, so a network failure leaves it untouched. Each step returns a Result, and TRY passes
 * the first error straight to the caller.
 */
#include "engine/taxii/pull.hpp"

#include "engine/net/http.hpp"
#include "engine/taxii/fetch.hpp"
#include "engine/taxii/objects_query.hpp"
#include "shared/console.hpp"
#include "shared/db.hpp"

#include <fmt/format.h>

namespace vt::taxii {
namespace {

constexpr std::string_view k_create_table_sql =
    "CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT)";
// An object whose id is already stored replaces the old row, and of two with the same id in one
// pull the later one stays. Rows the pull does not mention are kept.
constexpr std::string_view k_store_object_sql =
    "INSERT OR REPLACE INTO stix_objects (id, type, raw) VALUES (?1, ?2, ?3)";

// The list must not be empty, since front() is the fallback, and it must outlive the reference
// returned. Of several equal titles the first wins.
const Collection& choose_collection(const CollectionList& list, std::string_view title) {
  for (const Collection& c : list.collections) {
    if (c.title && *c.title == title) {
      return c;
    }
  }
  return list.collections.front();
}

// Every page of the collection's objects, in order; the pull stops at the first bad page.
Result<std::vector<PulledObject>> pull_all_pages(const net::HttpClient& client,
                                                 const std::string& objects_url,
                                                 const std::optional<std::string>& authorization,
                                                 const TaxiiClientSettings& settings) {
  std::vector<PulledObject> pulled;
  size_t bytes = 0;
  std::string url = objects_url;
  std::optional<std::string> previous_next;
  for (size_t page = 1;; ++page) {
    nlohmann::json envelope = TRY(taxii_get_json(client, url, authorization));
    ObjectsPage p = TRY(read_objects_page(envelope, url));
    envelope = nullptr;  // only the stored texts are kept from here
    for (PulledObject& o : p.objects) {
      bytes += o.raw.size();
      pulled.push_back(std::move(o));
    }
    // Checked once a page has been added, so the texts held can pass the bound by one page before
    // the pull is given up. Only the raw texts are counted.
    if (bytes > settings.max_pulled_bytes) {
      return make_error("the objects of {} exceed {} bytes in all; nothing was stored", objects_url,
                        settings.max_pulled_bytes);
    }
    if (!p.next) {
      return pulled;
    }
    // Catches a server stuck on one value. A longer cycle, such as A, B, A, is not seen here and
    // runs until the byte or page bound ends it.
    if (p.next == previous_next) {
      return make_error("the server repeats the \"next\" value {:?} for {}; nothing was stored", *p.next,
                        objects_url);
    }
    // Pages count from 1 and the last one has returned above, so with a bound of 10000 a
    // collection of exactly 10000 pages still succeeds.
    if (page >= settings.max_pages) {
      return make_error("the objects of {} go on past {} pages; nothing was stored", objects_url,
                        settings.max_pages);
    }
    // Built from objects_url rather than url, so the parameters of earlier pages do not pile up.
    // The value is encoded because a "&" in it would otherwise start another parameter.
    url = objects_url + "?next=" + percent_encode_query_value(*p.next);
    previous_next = std::move(p.next);
  }
}

Result<void> store_objects(const std::string& db_path, const std::vector<PulledObject>& objects) {
  auto db = TRY(db::Database::open(db_path));
  // Runs before the empty check and outside the transaction, so the table exists even after a pull
  // of no objects or a failed insert.
  TRY(db.exec(k_create_table_sql));
  if (objects.empty()) {
    return ok();
  }
  // All or nothing: a failed insert rolls the whole pull back.
  auto tx = TRY(db::Transaction::begin(db));
  auto st = TRY(db.prepare(k_store_object_sql));
  for (const PulledObject& o : objects) {
    st.bind(1, o.id).bind(2, o.type).bind(3, o.raw);
    TRY(st.run());
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    st.reset();
  }
  TRY(tx.commit());
  return ok();
}

}  // namespace

std::string taxii_user_agent() {
  return fmt::format("VorNE-TI/0.9 (+{})", VT_SUPPORT_EMAIL);
}

// Strips every slash at the joint before adding one: "a//" and "/b" give "a/b". An empty tail
// still leaves the slash, so "a" and "" give "a/".
std::string join_taxii_url(std::string_view base, std::string_view tail) {
  while (!base.empty() && base.back() == '/') {
    base.remove_suffix(1);
  }
  while (!tail.empty() && tail.front() == '/') {
    tail.remove_prefix(1);
  }
  return fmt::format("{}/{}", base, tail);
}

Result<void> pull_taxii_collection(const TaxiiPullOptions& options, const TaxiiClientSettings& settings) {
  net::HttpClientConfig config;
  config.user_agent = settings.user_agent;
  config.timeout = settings.request_timeout;
  config.connect_timeout = settings.connect_timeout;
  config.max_body_bytes = settings.max_body_bytes;
  config.loopback_hosts = settings.loopback_hosts;
  auto client = TRY(net::HttpClient::create(std::move(config)));

  std::optional<std::string> authorization;
  if (!options.api_key.empty()) {
    authorization = "Bearer " + options.api_key;
  }
  // The document itself is dropped: this request only proves that the server answers with JSON, as
  // the API root comes from the options.
  TRY(taxii_get_json(*client, options.server, authorization));
  out("[taxii] connected to {}", options.server);

  // Each join leaves one "/" between the parts, however the texts were typed.
  const std::string collections_url =
      join_taxii_url(join_taxii_url(options.server, options.api_root), "collections");
  nlohmann::json document = TRY(taxii_get_json(*client, collections_url, authorization));
  const CollectionList list = TRY(read_collection_list(document));
  // Must come before choose_collection, which takes the front of the list when no title matches.
  if (list.collections.empty()) {
    return make_error("no collection found");
  }
  const Collection& chosen = choose_collection(list, options.collection);
  out("[taxii] using collection: {}", chosen.id);

  // The id is one path segment: a "/" or "?" in it must not change the address.
  const std::string objects_url =
      join_taxii_url(collections_url, percent_encode_segment(chosen.id) + "/objects");
  const std::vector<PulledObject> objects =
      TRY(pull_all_pages(*client, objects_url, authorization, settings));
  out("[taxii] pulled {} objects", objects.size());

  TRY(store_objects(options.db_path, objects));
  out("[taxii] stored into {}", options.db_path);
  return ok();
}

}  // namespace vt::taxii
