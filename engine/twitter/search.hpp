#pragma once

#include "engine/twitter/settings.hpp"
#include "engine/twitter/x_api.hpp"
#include "shared/semaphore.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vt::twitter {

// One recent search: its label ("twitter:#tag", "twitter:@account", the `source` of its items)
// and its query ("#tag lang:en", "from:account lang:en").
struct SearchQuery {
  std::string label;
  std::string query;
  bool operator==(const SearchQuery&) const = default;
};

// One query per hashtag in file order, then one per account; entries are used as written.
std::vector<SearchQuery> search_queries(const TwitterSettings& settings, std::string_view lang);

// What one search task owns until it ends; dropping it gives the permit back.
struct SearchTask {
  XTaskBase x;
  SearchQuery query;
  Semaphore::Permit permit;
};

// Asks the recent-search endpoint once and stores every post not stored before, with its
// indicators, on a connection of its own. Prints its outcome ("[+] Twitter {label}: N tweets
// stored", N counting the posts stored by this run) or its failure ("[!] Twitter {label}: ...");
// never fails.
void ingest_twitter_search(SearchTask task);

}  // namespace vt::twitter
