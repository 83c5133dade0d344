#pragma once

// The body shared by the two feed tasks; they differ in their console prefix, the entries
// they take, one extra text step and the form of the item analyses.

#include "engine/feeds/ingest_driver.hpp"
#include "engine/feeds/item_chain.hpp"
#include "engine/net/feed.hpp"

#include <functional>
#include <string_view>

namespace vt::feeds::detail {

struct FeedTaskStyle {
  std::string_view prefix;  // "[ingest-all]" or "[ingest]"
  ChainForm chain_form = ChainForm::ingest_all;
  // Entries for which this gives false are dropped silently, before any request.
  std::function<bool(const net::FeedEntry&)> take_entry;
  // The site-rule text wins on the site-rule news host whenever it is not blank.
  bool prefer_site_rule_text = false;
};

void run_feed_task(FeedTaskInput input, const FeedTaskStyle& style);

// The article text of a fetched page: site rules, the generic extractor under 60 words, the
// research-blog pass for the vendor's pages.
std::string make_article_text(const net::HttpClient& client, const std::string& link, const std::string& body,
                              bool prefer_site_rule_text);

}  // namespace vt::feeds::detail
