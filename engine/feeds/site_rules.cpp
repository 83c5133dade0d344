/*
 * Turns page HTML into plain text through a chain of attempts over one parsed tree, and tests host
 * names against configured ones. An attempt gathers lines from the items under a container and is
 * accepted on its word count alone. site_rule and generic_rule each take the budget by value, so
 * what a failed site attempt spent does not shorten the generic one.
 */
#include "engine/feeds/site_rules.hpp"

#include "engine/html/document.hpp"
#include "engine/html/selector.hpp"
#include "shared/host_settings.hpp"
#include "shared/text.hpp"

#include <fmt/ranges.h>

#include <array>
#include <vector>

namespace vt::feeds {
namespace {

// Both rules want more than this many words before they accept their text.
constexpr size_t k_word_floor = 59;

template <typename T>
std::string join_lines(const std::vector<T>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out.append(lines[i]);
  }
  return out;
}

// Nested items each yield their whole text, so each rule reads within the nested-text budget
// of the page (see html::Element::text_within).
std::optional<std::string> site_rule(const html::Document& doc, size_t budget) {
  static const html::Selector container_sel =
      html::Selector::fixed("div.td-post-content, article .td-post-content");
  static const html::Selector items_sel = html::Selector::fixed("p, h2, h3, li");
  auto container = doc.select_first(container_sel);
  if (!container) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  size_t words = 0;
  for (const auto& item : container->select(items_sel)) {
    // Lowers the local budget by one per node below the item plus its text bytes; an li inside
    // another li is charged again. When it runs out, the lines gathered so far still count towards
    // the floor.
    auto nodes = item.text_nodes_within(budget);
    if (!nodes) {
      break;
    }
    std::string joined = fmt::format("{}", fmt::join(*nodes, " "));
    std::string_view line = text::trim_ws(joined);
    if (line.empty()) {
      continue;
    }
    // Tests a case-sensitive prefix of the trimmed line, so "TAGS: a, b" ends the loop and "Tags"
    // does not.
    if (line.size() >= 4 && line.starts_with("TAGS")) {
      break;  // the tag list and everything after it is page chrome
    }
    words += text::word_count(line);
    lines.emplace_back(line);
  }
  // 59 words still give nullopt, which sends the caller on to generic_rule; 60 pass.
  if (words <= k_word_floor) {
    return std::nullopt;
  }
  return join_lines(lines);
}

// Tries the selectors in list order, not page order, reading only the first match of each. The
// budget is shared by all of them: once it is spent, later containers add no words and the
// whole-page text is returned.
std::string generic_rule(const html::Document& doc, size_t budget, ScriptText scripts) {
  static const std::array<html::Selector, 7> containers = {
      html::Selector::fixed("article"),        html::Selector::fixed(".entry-content"),
      html::Selector::fixed(".post-content"),  html::Selector::fixed(".single-content"),
      html::Selector::fixed(".td-post-content"), html::Selector::fixed(".article-content"),
      html::Selector::fixed("#content")};
  static const html::Selector items_sel = html::Selector::fixed(
      "p, h1, h2, h3, h4, h5, h6, li, pre, blockquote, figcaption, tr");
  for (const auto& sel : containers) {
    auto container = doc.select_first(sel);
    if (!container) {
      continue;
    }
    std::vector<std::string> lines;
    size_t words = 0;
    for (const auto& item : container->select(items_sel)) {
      auto nodes = item.text_nodes_within(budget);
      if (!nodes) {
        break;
      }
      std::string joined = fmt::format("{}", fmt::join(*nodes, " "));
      std::string line;
      // Rebuilding the line from its words leaves one space between them, and the same pass counts
      // them.
      text::for_each_word(joined, [&](std::string_view w) {
        if (!line.empty()) {
          line += ' ';
        }
        line.append(w);
        ++words;
      });
      if (!line.empty()) {
        lines.push_back(std::move(line));
      }
    }
    if (words > k_word_floor) {
      return join_lines(lines);
    }
  }
  // Each node is visited once here, so no budget is needed. No word floor applies either: a short
  // page gives whatever text it has.
  std::vector<std::string_view> nodes =
      scripts == ScriptText::keep ? doc.root().text_nodes() : doc.root().text_nodes_outside_scripts();
  return fmt::format("{}", fmt::join(nodes, " "));
}

}  // namespace

std::string extract_article_text(std::optional<std::string_view> domain, std::string_view html,
                                 ScriptText scripts) {
  // One parse serves both rules: parsing is deterministic, so a fresh parse for the generic
  // rule would build the same tree.
  auto doc = html::Document::parse(html);
  const size_t budget = html::nested_text_budget(html.size());
  if (domain && *domain == settings::k_site_rule_news_host) {
    if (auto text = site_rule(doc, budget)) {
      return std::move(*text);
    }
  }
  return generic_rule(doc, budget, scripts);
}

std::string extract_article_text(const net::Url& url, std::string_view html) {
  return extract_article_text(url.domain(), html);
}

bool is_vendor_domain_host(std::optional<std::string_view> domain) {
  return domain && domain->ends_with(settings::k_vendor_domain);
}

bool is_vendor_domain_host(const net::Url& url) { return is_vendor_domain_host(url.domain()); }

bool is_vendor_research_blog_host(std::optional<std::string_view> host) {
  if (!host) {
    return false;
  }
  std::string_view blog = settings::k_vendor_research_blog_host;
  if (host->size() == blog.size()) {
    return *host == blog;
  }
  // The longer size keeps the index from wrapping below zero. For "blog.test" (9 bytes),
  // "a.blog.test" (11) has its dot at 11 - 9 - 1 = 1 and passes; "xblog.test" has 'x' at 0 and
  // fails.
  return host->size() > blog.size() && host->ends_with(blog) &&
         (*host)[host->size() - blog.size() - 1] == '.';
}

}  // namespace vt::feeds
