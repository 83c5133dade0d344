#pragma once

#include "engine/net/http.hpp"
#include "engine/net/url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::feeds {

// The AMP variants of a page URL text, in the order they are tried: the text without its
// trailing slashes followed by "/amp/", "?amp" and "?output=amp" (a query or fragment stays
// in front of the suffix).
std::vector<std::string> amp_variant_urls(std::string_view page_url);

// Whether a variant's body is taken as the page: it holds "<html amp" or "<amp-"
// (case-sensitive), or is longer than 5000 bytes.
bool is_accepted_amp_body(std::string_view body);

// Downloads the AMP variants one after the other and returns the body of the first 2xx answer
// that is accepted, or nothing. Failures only mean "try the next one"; nothing is printed.
std::optional<std::string> fetch_amp_article(const net::HttpClient& client, const net::Url& page_url);

// The article text to use for a page on the vendor research-blog host (or below it): the page's
// summary-section extract, that of an AMP variant, or the regex clean-up, by the rules of the
// two roads (blank or script-like text: AMP first; prose: page first). Pages on other hosts get
// `current_text` back without a request. Never fails.
std::string fetch_research_blog_article(std::string current_text, const net::HttpClient& client,
                                        const net::Url& page_url, std::string_view page_body);

}  // namespace vt::feeds
