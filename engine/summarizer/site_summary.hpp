#pragma once

#include "engine/summarizer/summary.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::summarizer {

// The host roles of `summarize-one`, each true for its configured site (shared/host_settings.hpp)
// and false without a host. `host` is the item URL's host as the URL parser gives it (lower
// case); equality ignores ASCII case.
bool is_news_site_host(std::optional<std::string_view> host);
bool is_av_research_host(std::optional<std::string_view> host);
bool is_research_blog_host(std::optional<std::string_view> host);
// The domain itself or any host ending with "." and the domain (compared byte for byte).
bool is_threat_report_host(std::optional<std::string_view> host);
bool is_sectioned_research_host(std::optional<std::string_view> host);
bool is_detection_content_host(std::optional<std::string_view> host);
bool is_cdn_blog_host(std::optional<std::string_view> host);
// These three take the domain and its "www." form.
bool is_advisory_agency_host(std::optional<std::string_view> host);
bool is_cjk_portal_host(std::optional<std::string_view> host);
bool is_av_blog_host(std::optional<std::string_view> host);

// The research-blog page summary when there is one, else the generic summary of the content.
std::string summarize_fallback(std::optional<std::string> page_summary, std::string_view title,
                               std::string_view content, const SummaryLimits& limits);

// The summary of one item, made the way its URL's site needs: some sites' pages are cleaned
// first, some get a summarizer of their own, all others the generic summary. Possibly empty;
// never fails.
std::string summarize_item_by_site(std::string_view title, std::string_view url, std::string_view content,
                                   const SummaryLimits& limits);

}  // namespace vt::summarizer
