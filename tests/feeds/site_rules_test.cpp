/*
 * Checks which text extract_article_text takes from a page for a given host, and how the vendor
 * host tests treat suffixes. The news host gets a site rule first; if that yields too few words
 * the generic rule tries its containers, and after that the text nodes of the page are joined. The
 * expected strings reveal which route ran: kept inner spacing means the site rule, collapsed
 * spacing the generic one, and blanks instead of line feeds between items the last resort. A
 * further test bounds the output for deeply nested items.
 */
#include "engine/feeds/site_rules.hpp"
#include "engine/html/document.hpp"
#include "shared/host_settings.hpp"
#include "shared/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vt::feeds {
namespace {

std::string read_fixture(const std::string& name) {
  auto text = paths::read_file(std::filesystem::path(VT_SOURCE_DIR) / "tests/feeds/fixtures" / name);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

// n distinct words "w1 w2 ... wn".
std::string words(int n, const char* stem = "w") {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    // The blank goes before each word but the first, so the result has exactly n words and no
    // blank at the end, and word limits can be hit precisely.
    out += (i > 1 ? " " : "") + std::string(stem) + std::to_string(i);
  }
  return out;
}

const std::string k_news(settings::k_site_rule_news_host);

TEST(ExtractArticleText, SiteRuleNewsPageGolden) {
  EXPECT_EQ(extract_article_text(k_news, read_fixture("site_rule_news.html")),
            read_fixture("site_rule_news.expected.txt"));
}

TEST(ExtractArticleText, Cases) {
  struct Case {
    const char* name;
    std::optional<std::string> domain;
    std::string html;
    std::string expected;
    // Rows that leave this out keep script and style text.
    ScriptText scripts = ScriptText::keep;
  };
  const std::string site = "<div class=td-post-content>";
  // The div's text node keeps its own blanks and gets a joining blank on either side, which is why
  // "T  a  b  c" has two blanks around "a  b".
  const std::string scripted =
      "<html><head><title>T</title><style>p{}</style><script>var cfg = 1;</script></head><body>"
      "<div> a  b </div><script type=module>x()</script><svg><style>.s{}</style><text>c</text></svg>"
      "</body></html>";
  // Sixty words is the limit for both rules: 29 + 30 = 59 fails the site rule and then the generic
  // one. Nested items are counted once per item, so 30 words inside both a list item and a
  // paragraph reach 60 and appear twice. Of several articles only the first is tried: its single
  // word fails, the 70 words of the second are passed over, and the entry-content container is
  // used.
  const Case cases[] = {
      {"site rule with exactly 60 words", k_news,
       site + "<p>" + words(30) + "</p><p>" + words(30, "x") + "</p></div>",
       words(30) + "\n" + words(30, "x")},
      {"site rule with 59 words falls through to the generic rule", k_news,
       site + "<p>" + words(29) + "</p><p>" + words(30, "x") + "</p></div>",
       words(29) + " " + words(30, "x")},  // the generic rule also wants 60: all text nodes
      {"site rule keeps inner spacing", k_news,
       site + "<p>a  b\nc " + words(60) + "</p></div>", "a  b\nc " + words(60)},
      {"generic rule collapses inner spacing", std::string("example.com"),
       site + "<p>a  b\nc " + words(60) + "</p></div>", "a b c " + words(60)},
      {"first item TAGS: generic rule decides", k_news,
       site + "<p>TAGS</p><p>" + words(70) + "</p></div>", "TAGS\n" + words(70)},
      {"sub-domain of the news host uses the generic rule", "www." + k_news,
       "<article><p>" + words(60) + "</p><p>TAGS</p></article>", words(60) + "\nTAGS"},
      {"ip-address host uses the generic rule", std::nullopt,
       site + "<p>" + words(60) + "</p><p>TAGS x</p></div>", words(60) + "\nTAGS x"},
      {"short first article is never retried with a later one", std::string("example.com"),
       "<article><p>short</p></article><article><p>" + words(70) +
           "</p></article><div class=entry-content><p>" + words(61, "e") + "</p></div>",
       words(61, "e")},
      {"nested items each count", std::string("example.com"),
       "<article><ul><li><p>" + words(30) + "</p></li></ul></article>",
       words(30) + "\n" + words(30)},
      {"no container: all text nodes joined by one space", std::string("example.com"),
       "<html><head><title>T</title><style>p{}</style></head><body><div> a  b </div>"
       "<script>x()</script></body></html>",
       "T p{}  a  b  x()"},
      {"empty page", std::string("example.com"), "", ""},
      {"all text nodes without script and style", std::string("example.com"), scripted, "T  a  b  c",
       ScriptText::leave_out},
      {"site rule finds nothing: all text without script and style", k_news,
       site + "<p>few</p></div>" + scripted, "few T  a  b  c", ScriptText::leave_out},
      {"a container with enough words is read as ever", std::string("example.com"),
       "<script>s()</script><article><p>" + words(60) + "</p><script>t()</script></article>", words(60),
       ScriptText::leave_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> domain;
    if (c.domain) {
      // A view into the row's own string, which outlives the call.
      domain = *c.domain;
    }
    EXPECT_EQ(extract_article_text(domain, c.html, c.scripts), c.expected);
  }
}

// Nested items each yield all text below them: 500 nested blockquotes around 1 MB of words
// gave 497 MB of text. Both rules read within the nested-text budget, counting text bytes and
// nodes visited.
TEST(ExtractArticleText, NestedItemsStayWithinTheBudget) {
  // Only opening tags are written; the parser closes the elements at the end of the input, so each
  // one encloses all that follows it.
  auto nest = [](const std::string& open, int n, const std::string& inner) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += open;
    }
    return out + inner;
  };
  // These words take 16892 bytes, so 500 nested quotes read without a limit would give more than 8
  // MB from a page of about 23 KB.
  std::string many_words = words(3000);
  std::string breaks = nest("<br>", 30000, "");
  struct Case {
    const char* name;
    std::optional<std::string> domain;
    std::string html;
    // Each nested item gives one line and is charged for all it reads. In the last row that is at
    // least the 30000 br nodes, which add no text but still use up the budget.
    size_t bytes_per_line;  // what each line costs at least
  };
  const Case cases[] = {
      {"generic rule, nested quotes around words", std::nullopt,
       "<article>" + nest("<blockquote>", 500, many_words), many_words.size()},
      {"site rule, nested list items around words", k_news,
       "<div class=td-post-content>" + nest("<ul><li>", 300, many_words), many_words.size()},
      {"generic rule, nested quotes around many nodes", std::nullopt,
       "<article>" + nest("<blockquote>quote ", 500, breaks + many_words), 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> domain;
    if (c.domain) {
      domain = *c.domain;
    }
    std::string text = extract_article_text(domain, c.html);
    const size_t budget = html::nested_text_budget(c.html.size());
    EXPECT_LE(text.size(), budget);
    // Running out of budget must not empty the result: at least one item is there in full.
    EXPECT_GE(text.size(), many_words.size());
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    EXPECT_LE(lines, budget / c.bytes_per_line + 1);
  }
}

TEST(VendorHosts, DomainSuffixTest) {
  const std::string vendor(settings::k_vendor_domain);
  EXPECT_TRUE(is_vendor_domain_host(vendor));
  EXPECT_TRUE(is_vendor_domain_host("www." + vendor));
  EXPECT_TRUE(is_vendor_domain_host("not" + vendor));  // plain suffix, no dot required
  EXPECT_FALSE(is_vendor_domain_host(vendor + ".evil.example"));
  EXPECT_FALSE(is_vendor_domain_host(std::nullopt));
}

TEST(VendorHosts, ParsedUrls) {
  auto url = [](const std::string& text) {
    auto u = net::Url::parse(text);
    EXPECT_TRUE(u) << text;
    return *u;
  };
  const std::string vendor(settings::k_vendor_domain);
  EXPECT_TRUE(is_vendor_domain_host(url("https://WWW." + vendor + "/blog")));
  // The vendor name stands only in the path here, and the host is an IP address.
  EXPECT_FALSE(is_vendor_domain_host(url("http://192.0.2.1/" + vendor)));
  // The two blanks in "a  b" show which rule ran: the site rule keeps them for the news host, and
  // the generic rule makes them one for the IP address.
  const std::string page = "<div class=td-post-content><p>a  b " + words(60) + "</p></div>";
  EXPECT_EQ(extract_article_text(url("https://" + k_news + "/a"), page), "a  b " + words(60));
  EXPECT_EQ(extract_article_text(url("https://192.0.2.1/a"), page), "a b " + words(60));
}

TEST(VendorHosts, ResearchBlogHost) {
  const std::string blog(settings::k_vendor_research_blog_host);
  EXPECT_TRUE(is_vendor_research_blog_host(blog));
  EXPECT_TRUE(is_vendor_research_blog_host("a." + blog));
  EXPECT_FALSE(is_vendor_research_blog_host(std::string(settings::k_vendor_domain)));
  // Unlike the vendor domain test, this one needs a dot before the suffix: "a." passes and "x"
  // does not.
  EXPECT_FALSE(is_vendor_research_blog_host("x" + blog));
  EXPECT_FALSE(is_vendor_research_blog_host(std::nullopt));
}

}  // namespace
}  // namespace vt::feeds
