// The meta scanner against the backtracking patterns it replaced: both must pick the same
// value at the same offset on every page.
#include "engine/feeds/page_meta_scan.hpp"

#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vt::feeds {
namespace {

using namespace std::string_literals;

// The position of each entry matters: result i of the scanner is compared with pattern i of
// meta_patterns, so an entry added or moved here needs the same change there.
constexpr MetaAttribute k_wanted[] = {
    {"property=", "og:title"}, {"name=", "author"}, {"property=", "article:published_time"}};

// The patterns the scanner stands in for, in the order of k_wanted.
const std::vector<std::string_view>& meta_patterns() {
  // Each [^>]+ demands at least one byte and cannot cross a '>', while the value group may, since
  // it only stops at a quote. Either quote character can open or close a value, so mismatched
  // pairs still match. The greedy runs settle on the last attribute that still leaves room for a
  // content: with content="1" before the property and content="2" after it, the value is 2.
  static const std::vector<std::string_view> patterns = {
      R"re(<meta[^>]+property=["']og:title["'][^>]+content=["']([^"']+)["'])re",
      R"re(<meta[^>]+name=["']author["'][^>]+content=["']([^"']+)["'])re",
      R"re(<meta[^>]+property=["']article:published_time["'][^>]+content=["']([^"']+)["'])re",
  };
  return patterns;
}

const std::vector<Regex>& reference_regexes() {
  // Compiled on the first call and kept, because the random test asks for these regexes thousands
  // of times.
  static const std::vector<Regex> regexes = [] {
    std::vector<Regex> out;
    for (const auto& p : meta_patterns()) {
      auto re = Regex::compile(p);
      EXPECT_TRUE(re.has_value());
      out.push_back(std::move(*re));
    }
    return out;
  }();
  return regexes;
}

// Offset and text of the value, so a value found elsewhere with the same text still differs.
using Found = std::optional<std::pair<size_t, std::string>>;

// Runs one reference pattern over the page. The result of find_checked has two layers: the outer
// one is empty when the search itself gave up, the inner one when the page simply has no match.
Found by_regex(size_t which, std::string_view html) {
  auto m = reference_regexes()[which].find_checked(html);
  EXPECT_TRUE(m.has_value()) << "match limit on a small page";
  // The order of these tests matters, since each one dereferences what the one before it has
  // checked.
  if (!m || !*m || !(*m)->matched(1)) {
    return std::nullopt;
  }
  // Group 1 is the text between the quotes, so the offset is that of the value and not of the tag.
  return std::pair{(*m)->start(1), std::string((*m)->str(html, 1))};
}

// Compares all three at once; returns how many found a value.
int expect_same(std::string_view html) {
  // One scanner call answers for all the wanted attributes, while the reference runs a separate
  // search for each.
  auto scanned = find_meta_contents(html, k_wanted);
  EXPECT_EQ(scanned.size(), meta_patterns().size());
  int found = 0;
  // Both sizes bound the loop, so a result of the wrong length is reported above without reading
  // past its end here.
  for (size_t i = 0; i < meta_patterns().size() && i < scanned.size(); ++i) {
    Found got;
    if (scanned[i]) {
      // The scanner returns views into html, so subtracting the start of the page gives the byte
      // offset to hold against start(1).
      got = std::pair{static_cast<size_t>(scanned[i]->data() - html.data()), std::string(*scanned[i])};
    }
    Found want = by_regex(i, html);
    EXPECT_EQ(got, want) << "pattern " << meta_patterns()[i];
    // Counts what the reference found, not the scanner, so the total tells how much of the input
    // really exercised a match.
    found += want ? 1 : 0;
  }
  return found;
}

using text::repeat;

TEST(MetaScan, AgreesWithThePatternOnTrickyPages) {
  // Two spellings here are deliberate. The literal with \xff is split before the b, because a hex
  // escape would otherwise take the b as another digit. The NUL case needs the s suffix, as a
  // plain literal would be cut at its first zero byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain tags", R"(<meta property="og:title" content="T"><meta name='author' content='A'>)"},
      {"mixed quotes", R"(<meta property='og:title" content="T'><meta name="author' content='A">)"},
      {"content before the attribute", R"(<meta content="T" property="og:title">)"},
      {"content before and after", R"(<meta content="1" property="og:title" content="2" x>)"},
      {"no byte between meta and attribute", R"(<metaproperty="og:title" content="T">)"},
      {"no byte between attribute and content", R"(<meta property="og:title"content="T">)"},
      {"meta inside meta", R"(<meta<meta property="og:title" content="T">)"},
      {"first meta closed early", R"(<meta a><meta property="og:title" content="T">)"},
      {"second tag has the content", R"(<meta property="og:title"><meta content="T">)"},
      {"missing closing quote", R"(<meta property="og:title" content="T>)"},
      {"missing closing quote, later quote", R"(<meta property="og:title" content="T> <p class="x">)"},
      {"value runs past the tag", R"(<meta property="og:title" content=">a>b" x>)"},
      {"empty content, then a later one", R"(<meta property="og:title" content="" content="T" z>)"},
      {"empty content only", R"(<meta property="og:title" content="">)"},
      {"attribute inside a value", R"(<meta name="x property='og:title' y" content="T">)"},
      {"attribute inside the content value", R"(<meta content="property='og:title' " content="T">)"},
      {"content inside the attribute region", R"(<meta property="og:title" property="og:title"content="T">)"},
      {"overlapping literals", R"(<meta property="og:title"property="og:title" content="content="T"">)"},
      {"last attribute too close to the content",
       R"(<meta property="og:title" content="A" property="og:title"content="B">)"},
      {"many repeated attributes",
       "<meta " + repeat(R"(property="og:title" name="author" content="v" )", 200) + "content='last'"},
      {"many repeated attributes, no content",
       "<meta " + repeat(R"(property="og:title" name="author" )", 300)},
      {"unclosed metas", repeat("<meta a=b ", 300) + R"(name="author" content="A")"},
      {"value at the very end", R"(<meta name="author" content=")"},
      {"upper case", R"(<META NAME="author" CONTENT="A">)"},
      {"published time", R"(<meta property="article:published_time" content="2024-03-05T10:20:30Z">)"},
      {"valid UTF-8 around the tag", "\xc3\xa9<meta name=\"author\" content=\"J\xc3\xb6rg \xe2\x82\xac\">"},
      {"invalid byte inside the value",
       "<meta name=\"author\" content=\"a\xff"
       "b\" content=\"c\">"},
      {"invalid byte between meta and attribute", "<meta \xff name=\"author\" content=\"A\">"},
      {"invalid bytes, then a good tag",
       "\xc3\x28<meta\xed\xa0\x80 name=\"author\" content=\"A\"><meta name=\"author\" content=\"B\">"},
      {"overlong and truncated sequences",
       "<meta name=\"author\" content=\"\xc0\xaf\"><meta name=\"author\" content=\"ok\xe2\x82"},
      {"NUL bytes", "<meta\0name=\"author\"\0content=\"\0\""s},
  };
  int found = 0;
  for (const auto& [name, html] : cases) {
    SCOPED_TRACE(name);
    found += expect_same(html);
  }
  // Agreement alone would also hold if neither side found anything, so a minimum number of real
  // matches is required.
  EXPECT_GT(found, 10);
}

TEST(MetaScan, AgreesWithThePatternOnRandomPages) {
  // Whole attributes and single bytes mixed, so both real tags and broken ones come up.
  static const std::vector<std::string_view> tokens = {
      "<meta",
      "<meta ",
      "<meta ",
      " ",
      " ",
      ">",
      "property=",
      "name=",
      "\"",
      "'",
      "og:title",
      "author",
      "article:published_time",
      "content=",
      "x",
      "=",
      "<",
      "property=\"og:title\"",
      "name='author'",
      "property='article:published_time\"",
      "content=\"",
      "content='x'",
      "content=\"x\"",
      "\xc3\xa9",
      "\xff",
      "\xe2\x82",
  };
  // The fixed seed makes each run test the same pages. Plain modulo on the engine keeps them the
  // same across standard libraries too, which the library distributions do not promise.
  std::mt19937 rng(20240305);
  int found = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string html;
    // Gives 1 to 28 tokens, so a page is never empty.
    size_t count = 1 + rng() % 28;
    for (size_t i = 0; i < count; ++i) {
      // Tokens listed twice are drawn twice as often: "<meta " comes up in 2 of 26 draws, which
      // raises the share of pages that hold a tag at all.
      html += tokens[rng() % tokens.size()];
    }
    // The page itself is the trace, so a failure prints the input that caused it.
    SCOPED_TRACE(html);
    found += expect_same(html);
    // Stops at the first page that differs, as thousands of further reports would bury it.
    if (HasFailure()) {
      break;
    }
  }
  // The generator must reach real matches for the comparison to mean anything.
  EXPECT_GT(found, 400);
}

}  // namespace
}  // namespace vt::feeds
