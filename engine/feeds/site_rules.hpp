#pragma once

#include "engine/net/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::feeds {

// Whether the last resort of extract_article_text, all text of the page, takes the contents of
// script and style elements.
enum class ScriptText { keep, leave_out };

// The article text of a downloaded page by CSS-selector rules: the site rule for the site-rule
// news host, else (or when it finds fewer than 60 words) the generic container rule, else all
// text of the page. `domain` is the page URL's domain name as the URL parser gives it (lower
// case), none for an IP-address host. Lines are joined by "\n"; never fails.
std::string extract_article_text(std::optional<std::string_view> domain, std::string_view html,
                                 ScriptText scripts = ScriptText::keep);
// The same for a parsed page URL (its domain() is used).
std::string extract_article_text(const net::Url& url, std::string_view html);

// True when the page URL's domain name ends with the vendor's registered domain (a plain suffix
// test); false without a domain name.
bool is_vendor_domain_host(std::optional<std::string_view> domain);
bool is_vendor_domain_host(const net::Url& url);

// True when the host is the vendor research-blog host or one of its sub-domains (byte
// comparison on the URL parser's lower-case host); false without a host.
bool is_vendor_research_blog_host(std::optional<std::string_view> host);

}  // namespace vt::feeds
