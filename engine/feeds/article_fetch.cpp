/*
 * Finds better article text for pages of one research-blog host by trying the page body and its
 * AMP variants. fetch_research_blog_article picks the order of sources from the state of the text
 * so far, and fetch_amp_article supplies the first acceptable variant. Failed downloads and empty
 * extracts lead to the next source, and in the end to the text passed in.
 */
#include "engine/feeds/article_fetch.hpp"

#include "engine/feeds/research_blog.hpp"
#include "engine/feeds/site_rules.hpp"
#include "engine/summarizer/article_text.hpp"
#include "shared/text.hpp"

#include <array>

namespace vt::feeds {
namespace {

constexpr std::array<std::string_view, 3> k_amp_suffixes = {"/amp/", "?amp", "?output=amp"};
// Compared with >=, so a body without AMP marks needs more than 5000 bytes.
constexpr size_t k_amp_unmarked_min_bytes = 5001;

}  // namespace

std::vector<std::string> amp_variant_urls(std::string_view page_url) {
  std::string_view base = page_url;
  // Without this, "/post/" would yield "/post//amp/"; now it gives "/post/amp/", "/post?amp" and
  // "/post?output=amp".
  while (!base.empty() && base.back() == '/') {
    base.remove_suffix(1);
  }
  std::vector<std::string> variants;
  variants.reserve(k_amp_suffixes.size());
  for (std::string_view suffix : k_amp_suffixes) {
    std::string v(base);
    v.append(suffix);
    variants.push_back(std::move(v));
  }
  return variants;
}

bool is_accepted_amp_body(std::string_view body) {
  return body.find("<html amp") != std::string_view::npos || body.find("<amp-") != std::string_view::npos ||
         body.size() >= k_amp_unmarked_min_bytes;
}

std::optional<std::string> fetch_amp_article(const net::HttpClient& client, const net::Url& page_url) {
  for (const std::string& variant : amp_variant_urls(page_url.str())) {
    // A variant that does not parse as a URL is skipped without a request.
    if (!net::Url::parse(variant)) {
      continue;
    }
    auto response = client.get(variant);
    if (!response || !response->is_success()) {
      continue;
    }
    std::string body = response->text();
    if (is_accepted_amp_body(body)) {
      return body;
    }
  }
  return std::nullopt;
}

std::string fetch_research_blog_article(std::string current_text, const net::HttpClient& client,
                                        const net::Url& page_url, std::string_view page_body) {
  if (!is_vendor_research_blog_host(page_url.host())) {
    return current_text;
  }

  if (text::is_blank(current_text) || looks_like_script_config(current_text)) {
    // The text so far is not the article: the AMP page is the best hope, then the page itself.
    if (auto amp = fetch_amp_article(client, page_url)) {
      if (auto blocks = summarizer::html_blocks_to_text(*amp)) {
        return std::move(*blocks);
      }
      // The clean-up is tried only when no summary section was found, and an empty result falls
      // through to the page body.
      if (std::string cleaned = clean_research_blog_html(*amp); !cleaned.empty()) {
        return cleaned;
      }
    }
    if (auto blocks = summarizer::html_blocks_to_text(page_body)) {
      return std::move(*blocks);
    }
    if (std::string cleaned = clean_research_blog_html(page_body); !cleaned.empty()) {
      return cleaned;
    }
    return current_text;
  }

  // Prose already: a summary section of the page, or else of its AMP variant, still wins.
  if (auto blocks = summarizer::html_blocks_to_text(page_body)) {
    return std::move(*blocks);
  }
  // Requests are made only when the page itself has no summary section. The regex clean-up is not
  // used on this road, so existing prose is replaced by a section extract or kept.
  if (auto amp = fetch_amp_article(client, page_url)) {
    if (auto blocks = summarizer::html_blocks_to_text(*amp)) {
      return std::move(*blocks);
    }
  }
  return current_text;
}

}  // namespace vt::feeds
