#pragma once

#include <string_view>

namespace vt::settings {

// Hosts whose pages get special treatment. They are settings of this build, kept together so a
// reader sees what each is for.

// Registered domain of the news site whose article pages are fetched one at a time, after a
// pause and with bounded retries (it answers bursts with 429/503).
inline constexpr std::string_view k_guarded_news_domain = "bleepingcomputer.com";

// News site whose article pages keep the body in a "td-post-content" container and end it with
// a "TAGS" block (a WordPress theme); its pages get their own text rule. Compared exactly with
// the page URL's domain name.
inline constexpr std::string_view k_site_rule_news_host = "gbhackers.com";

// Registered domain of the security vendor whose research blog is built by script. A page URL's
// domain that ends with it counts as the vendor's.
inline constexpr std::string_view k_vendor_domain = "paloaltonetworks.com";

// The vendor's research-blog host (under k_vendor_domain): its pages are cleaned from the raw
// markup, preferring their "Executive Summary" section.
inline constexpr std::string_view k_vendor_research_blog_host = "unit42.paloaltonetworks.com";

}  // namespace vt::settings
