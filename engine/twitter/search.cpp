/*
 * Builds the search queries for the configured hashtags and accounts, and carries one of them from
 * request to stored items. ingest_twitter_search sends the request, reads the answer and opens the
 * database only once there is a list to store. A failure in any of these steps ends the task with
 * a line on standard error, and the caller gets no result back. The label made along with the
 * query marks those lines and is also the source of the stored items.
 */
#include "engine/twitter/search.hpp"

#include "engine/twitter/answers.hpp"
#include "engine/twitter/post_store.hpp"
#include "shared/console.hpp"
#include "shared/schema.hpp"
#include "shared/time.hpp"

#include <fmt/format.h>

namespace vt::twitter {
namespace {

constexpr std::string_view k_search_path = "/2/tweets/search/recent";

}  // namespace

std::vector<SearchQuery> search_queries(const TwitterSettings& settings, std::string_view lang) {
  std::vector<SearchQuery> out;
  out.reserve(settings.hashtags.size() + settings.accounts.size());
  for (const auto& tag : settings.hashtags) {
    // For the tag "malware" and the language "en" the label is "twitter:#malware" and the query
    // "#malware lang:en".
    out.push_back({fmt::format("twitter:#{}", tag), fmt::format("#{} lang:{}", tag, lang)});
  }
  for (const auto& account : settings.accounts) {
    out.push_back({fmt::format("twitter:@{}", account), fmt::format("from:{} lang:{}", account, lang)});
  }
  return out;
}

void ingest_twitter_search(SearchTask task) {
  const XTaskBase& x = task.x;
  const std::string& label = task.query.label;
  net::HttpRequest request = x_get(x, k_search_path,
                                   {{"query", task.query.query},
                                    {"max_results", std::to_string(search_page_size(x.max_results))},
                                    {"tweet.fields", k_tweet_fields}});
  auto response = x.client->send(request);
  if (!response) {
    err("[!] Twitter {}: {}", label, without_token(response.error().message(), x.bearer));
    return;
  }
  if (!response->is_success()) {
    err("[!] Twitter {}: HTTP {}", label, response->status_text());
    return;
  }
  auto answer = read_posts_answer(response->body);
  if (!answer) {
    err("[!] Twitter {}: no data (answer is not JSON: {})", label,
        without_token(answer.error().message(), x.bearer));
    return;
  }
  // A search that matched nothing has no `data` and ends here as well, while an empty list goes on
  // and reports 0 tweets stored.
  if (answer->data != DataMember::list) {
    err("[!] Twitter {}: no data{}", label,
        answer->data == DataMember::not_list ? " (`data` is not a list)" : "");
    return;
  }
  auto db = db::Database::open(x.db_path);
  if (!db) {
    err("[!] Twitter {}: db open err: {}", label, db.error().message());
    return;
  }
  (void)db::init_db(*db);  // a database that cannot take it fails on the first insert instead
  StoreTally tally =
      store_posts(*db, label, answer->posts, [&x] { return format_time_text(x.clock->now()); });
  // Counts only the items added now; posts that were already there do not show in this line.
  out("[+] Twitter {}: {} tweets stored", label, tally.stored);
}

}  // namespace vt::twitter
