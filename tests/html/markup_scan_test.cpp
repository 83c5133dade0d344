// The raw-markup scans against the regular expressions they stand in for: on random markup
// made of the fragments that matter (openings with and without '>', closings in both cases,
// stray brackets, line feeds, non-ASCII letters) both must give the same text.
#include "engine/html/markup_scan.hpp"

#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace vt::html {
namespace {

// Draws 0 to 24 fragments with repetition, so a tag may be cut off, nested or never closed, and
// the empty string comes up as an input too.
std::string random_markup(std::mt19937& rng) {
  static constexpr std::array<std::string_view, 30> k_fragments = {
      "<script", "<SCRIPT type=x>", "</script>", "</ScRiPt>", "<style", "</style>", "<p",
      "<p>",     "<P class=a>",     "</p>",      "</P>",      "<pre>",   "<link",   "<LINK rel=x>",
      "<!--",    "-->",             "<!-->",     "<>",        "<",       ">",       "<b>",
      "a",       "text ",           " ",         "\n",        "\r\n",    "\xC3\xA9", "<h2",
      "</h2>",   "<noscript>"};
  std::uniform_int_distribution<size_t> fragment(0, k_fragments.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  std::string out;
  for (int i = length(rng); i > 0; --i) {
    out += k_fragments[fragment(rng)];
  }
  return out;
}

TEST(MarkupScan, SameTextAsThePatterns) {
  // The patterns are static so that each is compiled once, not in each of the 20000 rounds.
  static const Regex script_block = Regex::fixed(R"((?is)<script[^>]*>.*?</script>)");
  // Differs from script_block only in how it reaches the first '>'. Both then end at the next
  // closing tag, so one scan has to agree with both.
  static const Regex script_block_lazy = Regex::fixed(R"((?is)<script.*?>.*?</script>)");
  static const Regex paragraph = Regex::fixed(R"((?is)<p[^>]*>(.*?)</p>)");
  static const Regex any_tag = Regex::fixed(R"((?is)<[^>]+>)");
  static const Regex link_tag = Regex::fixed(R"((?is)<link[^>]*>)");
  static const Regex comment = Regex::fixed(R"((?is)<!--.*?-->)");

  // A constant seed makes a failing round come back on the next run with the same standard
  // library.
  std::mt19937 rng(20260321);
  for (int round = 0; round < 20000; ++round) {
    const std::string s = random_markup(rng);
    // Prints the generated markup with a failure, as the seed alone does not show which input
    // broke.
    SCOPED_TRACE(s);
    ASSERT_EQ(replace_element_blocks(s, "<script", "</script>", " "), script_block.replace_all(s, " "));
    ASSERT_EQ(replace_element_blocks(s, "<script", "</script>", ""), script_block_lazy.replace_all(s, ""));
    // The pattern wants at least one character between the brackets, so a lone "<>" has to survive
    // the scan.
    ASSERT_EQ(replace_tags(s, " "), any_tag.replace_all(s, " "));
    ASSERT_EQ(replace_start_tags(s, "<link", ""), link_tag.replace_all(s, ""));
    ASSERT_EQ(replace_delimited(s, "<!--", "-->", ""), comment.replace_all(s, ""));

    std::string scanned;
    // Start offset and inner text are joined into one string, so a wrong position, a wrong inner
    // bound or a missing block each shows up as a difference.
    for_each_element_block(s, "<p", "</p>", [&](const BlockMatch& m) {
      scanned += std::to_string(m.start) + ":" + s.substr(m.inner_start, m.inner_end - m.inner_start) + "|";
    });
    std::string matched;
    for (const auto& m : paragraph.find_all(s)) {
      matched += std::to_string(m.start()) + ":" + std::string(m.str(s, 1)) + "|";
    }
    ASSERT_EQ(scanned, matched);
  }
}

TEST(MarkupScan, BlockTagsBecomeBlankLines) {
  // Each replaced tag gives two line feeds, so "</p><div>" gives four. The opening li stays while
  // its closing tag is replaced.
  EXPECT_EQ(break_block_tags("<p>a</p><div>b<br>c<br/>d<br />e</div><section>f</section><li>g</li>"),
            "\n\na\n\n\n\nb\n\nc\n\nd\n\ne\n\n\n\nf\n\n<li>g\n\n");
  // Closing h1 to h4 turn into breaks. The opening headings stay, and h5 is left alone on both
  // sides.
  EXPECT_EQ(break_block_tags("<h1>t</h1><h2>u</h2><h3>v</h3><h4>w</h4><h5>x</h5>"),
            "<h1>t\n\n<h2>u\n\n<h3>v\n\n<h4>w\n\n<h5>x</h5>");
  // Exact tags only: attributes, upper case and other spellings stay for the tag scan.
  EXPECT_EQ(break_block_tags("<p class=x>a</P><BR><br  />"), "<p class=x>a</P><BR><br  />");
}

}  // namespace
}  // namespace vt::html
