/*
 * Chooses, by the host in an item's address, how its stored page is cleaned before it is
 * summarised. The host tests compare with configured names, and the dispatcher runs them in a
 * fixed order. News and anti-virus research cleaning replace the content and let control go on,
 * while the later branches return at once. Advisory pages return their cleaned text and the portal
 * has its own summariser. An address that does not parse, or a host that matches nothing, gets the
 * general summariser on the uncleaned text.
 */
#include "engine/summarizer/site_summary.hpp"

#include "engine/net/url.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/host_settings.hpp"
#include "shared/text.hpp"

namespace vt::summarizer {
namespace {

constexpr size_t k_threat_report_max_bytes = 9000;

bool is_host(std::optional<std::string_view> host, std::string_view configured) {
  return host && text::iequals_ascii(*host, configured);
}

bool is_host_or_www(std::optional<std::string_view> host, std::string_view configured) {
  return host &&
         (text::iequals_ascii(*host, configured) ||
          (text::istarts_with_ascii(*host, "www.") && text::iequals_ascii(host->substr(4), configured)));
}

// The stored page from the article's title on, else from its first heading or main element.
std::string_view threat_report_start(std::string_view page, std::string_view title) {
  // The title is matched exactly, the markers without regard to ASCII case. Marker order is a
  // priority, not a position: an h1 tag late in the page wins over an earlier main tag.
  size_t at = page.find(title);
  for (std::string_view marker : {"<h1", "page-title", "<main"}) {
    if (at != std::string_view::npos) {
      break;
    }
    at = detail::ifind_ascii(page, marker);
  }
  return at == std::string_view::npos ? page : page.substr(at);
}

}  // namespace

bool is_news_site_host(std::optional<std::string_view> host) {
  return is_host(host, settings::k_summary_news_host);
}
bool is_av_research_host(std::optional<std::string_view> host) {
  return is_host(host, settings::k_summary_av_research_host);
}
bool is_research_blog_host(std::optional<std::string_view> host) {
  return is_host(host, settings::k_vendor_research_blog_host);
}
bool is_threat_report_host(std::optional<std::string_view> host) {
  constexpr std::string_view domain = settings::k_summary_threat_report_domain;
  // The byte before the suffix must be a dot, so for a domain a.b the host x.a.b matches and xa.b
  // does not; the size test keeps that index from going below zero.
  return host &&
         (text::iequals_ascii(*host, domain) || (host->size() > domain.size() && host->ends_with(domain) &&
                                                 (*host)[host->size() - domain.size() - 1] == '.'));
}
bool is_sectioned_research_host(std::optional<std::string_view> host) {
  return is_host(host, settings::k_summary_sectioned_research_host);
}
bool is_detection_content_host(std::optional<std::string_view> host) {
  return is_host(host, settings::k_summary_detection_content_host);
}
bool is_cdn_blog_host(std::optional<std::string_view> host) {
  return is_host(host, settings::k_summary_cdn_blog_host);
}
bool is_advisory_agency_host(std::optional<std::string_view> host) {
  return is_host_or_www(host, settings::k_summary_advisory_domain);
}
bool is_cjk_portal_host(std::optional<std::string_view> host) {
  return is_host_or_www(host, settings::k_summary_cjk_portal_domain);
}
bool is_av_blog_host(std::optional<std::string_view> host) {
  return is_host_or_www(host, settings::k_summary_av_blog_domain);
}

std::string summarize_fallback(std::optional<std::string> page_summary, std::string_view title,
                               std::string_view content, const SummaryLimits& limits) {
  // A summary that is present but empty is still returned; only a missing one brings in the
  // general summariser.
  return page_summary ? std::move(*page_summary) : summarize_article(title, content, limits);
}

std::string summarize_item_by_site(std::string_view title, std::string_view url_text,
                                   std::string_view content_in, const SummaryLimits& limits) {
  auto url = net::Url::parse(url_text);
  if (!url) {
    return summarize_article(title, content_in, limits);
  }
  // An IP-address host stands for no site.
  const std::optional<std::string_view> host = url->domain();
  std::string content(content_in);
  // Neither this step nor the next returns: the cleaned text goes on to the tests below and, when
  // no other host matches, to the final summarize_article call.
  if (is_news_site_host(host)) {
    content = clean_news_page(content);
  }
  if (is_av_research_host(host)) {
    content = filter_research_site_lines(content);
  }

  if (is_research_blog_host(host)) {
    std::string summary = text::is_blank(content) ? summarize_article(title, content, limits)
                                                  : summarize_fallback(summarize_research_blog_page(content),
                                                                       title, content, limits);
    // Applies to either route above: script settings that got into the summary give an empty
    // result rather than code shown as prose.
    return is_script_config_noise(summary) ? std::string() : summary;
  }
  if (is_threat_report_host(host)) {
    std::string page = clean_threat_report_page(threat_report_start(content, title));
    // The cut comes after cleaning, so whatever cleaning removed does not use up the 9000 bytes.
    return summarize_article(title, text::cut_at_boundary(page, k_threat_report_max_bytes), limits);
  }
  if (is_sectioned_research_host(host)) {
    return summarize_article(title, clean_sectioned_research_page(content), limits);
  }
  if (is_detection_content_host(host)) {
    return summarize_article(title, clean_detection_content_page(content), limits);
  }
  if (is_advisory_agency_host(host)) {
    // The cleaned lead is the summary itself, so title and limits play no part here.
    return clean_advisory_page(content);
  }
  if (is_cdn_blog_host(host)) {
    return summarize_article(title, skip_blog_header_lines(content, title), limits);
  }
  if (is_cjk_portal_host(host)) {
    return summarize_cjk_article(title, clean_cjk_portal_page(content, title), limits);
  }
  if (is_av_blog_host(host)) {
    return summarize_article(title, clean_analytics_noise(content), limits);
  }
  return summarize_article(title, content, limits);
}

}  // namespace vt::summarizer
