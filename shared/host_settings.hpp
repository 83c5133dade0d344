#pragma once

#include <string_view>

namespace vt::settings {

// Hosts whose pages get special treatment. They are settings of this build, kept together so a
// reader sees what each is for.

// Registered domain of the news site whose article pages are fetched one at a time, after a
// pause and with bounded retries (it answers bursts with 429/503).
inline constexpr std::string_view k_guarded_news_domain = "bleepingcomputer.com";

// Host suffix of the security magazine whose feeds carry URLs as titles; their items get the
// magazine's name as source.
inline constexpr std::string_view k_security_magazine_host_suffix = "infosecurity-magazine.com";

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

// Hosts whose stored pages `summarize-one` cleans in their own way before (or instead of) the
// generic summary. Each is matched against the item URL's lower-case host; the comment says
// which forms of the host count.

// Security news site (exact host).
inline constexpr std::string_view k_summary_news_host = "therecord.media";

// Anti-virus vendor's research site (exact host).
inline constexpr std::string_view k_summary_av_research_host = "decoded.avast.io";

// The vendor research blog above (exact host): k_vendor_research_blog_host.

// Security vendor whose threat-research pages live on the domain and all its sub-domains.
inline constexpr std::string_view k_summary_threat_report_domain = "fortinet.com";

// Vulnerability-research site whose write-ups are split into sections (exact host).
inline constexpr std::string_view k_summary_sectioned_research_host = "research.checkpoint.com";

// Detection-content vendor (exact host).
inline constexpr std::string_view k_summary_detection_content_host = "socprime.com";

// Government advisory agency (the domain and its "www." form).
inline constexpr std::string_view k_summary_advisory_domain = "cisa.gov";

// CDN vendor's blog (exact host).
inline constexpr std::string_view k_summary_cdn_blog_host = "blog.cloudflare.com";

// Chinese-language security portal (the domain and its "www." form) and the brand name its
// menu lines carry.
inline constexpr std::string_view k_summary_cjk_portal_domain = "freebuf.com";
inline constexpr std::string_view k_summary_cjk_portal_brand = "FreeBuf";

// Anti-virus vendor's blog (the domain and its "www." form).
inline constexpr std::string_view k_summary_av_blog_domain = "welivesecurity.com";

// Script hosts that the cleaners recognise in stored page text.

// Tag-manager script host, and its name without the top-level domain.
inline constexpr std::string_view k_tag_manager_host = "googletagmanager.com";
inline constexpr std::string_view k_tag_manager_name = "googletagmanager";

// Real-user-monitoring beacon host.
inline constexpr std::string_view k_rum_beacon_host = "go-mpulse.net";

// New Relic data-beacon domain, and its name without the top-level domain.
inline constexpr std::string_view k_new_relic_beacon_domain = "nr-data.net";
inline constexpr std::string_view k_new_relic_beacon_name = "nr-data";

// The detection-content vendor's theme folder, as its pages' template assignment names it.
inline constexpr std::string_view k_detection_vendor_theme_url =
    "https://socprime.com/wp-content/themes/socprime";

// The structured-data vocabulary that JSON-LD blocks name in "@context".
inline constexpr std::string_view k_structured_data_vocabulary = "https://schema.org";

}  // namespace vt::settings
