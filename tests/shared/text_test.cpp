/*
 * Tests the text helpers on UTF-8 strings: trimming, lower-casing, validation and repair, counting
 * and cutting, terminal width and line splitting. Non-ASCII input is mostly written as bytes or
 * escapes, so that the exact sequence under test is visible.
 */
#include "shared/text.hpp"

#include <gtest/gtest.h>

namespace vt::text {
namespace {

TEST(TextTest, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {"\xC2\xA0" "x" "\xE3\x80\x80", "x"},     // NBSP and ideographic space
      {"\xE2\x80\x83y\t\n", "y"},               // em space
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},       // zero-width space is not White_Space
      {"", ""},
      {" \xFF ", "\xFF"},                       // invalid byte stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_ws(c.in), c.out);
  }
  EXPECT_TRUE(is_blank(" \xC2\xA0\n"));
  EXPECT_FALSE(is_blank(" a "));
}

TEST(TextTest, FullLowerCasing) {
  EXPECT_EQ(to_lower("ABC Def"), "abc def");
  EXPECT_EQ(to_lower("\xC3\x84PFEL"), "\xC3\xA4pfel");           // Äpfel
  // Full casing may change the length: one character of two bytes becomes two characters of three
  // bytes together.
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                  // İ -> i + combining dot
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");   // ΣΑ
}

TEST(TextTest, Utf8ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
  // The literal is split because a hex escape takes in each hex digit that follows, so "\xFFb"
  // would be one escape.
  EXPECT_EQ(repair_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(repair_utf8("\xE2\x82" "x"), "\xEF\xBF\xBDx");        // maximal subpart: one U+FFFD
  // C0 can begin no valid sequence, so each byte is replaced on its own, whereas E2 82 above is a
  // cut-off but valid start and gives one mark.
  EXPECT_EQ(repair_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextTest, CountsAndCuts) {
  std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
  EXPECT_EQ(char_count(s), 4u);
  // Limits are in bytes and the characters end at 1, 3, 6 and 10. A limit of 2 falls inside é and
  // backs up to 1; a limit of 5 backs up to 3.
  EXPECT_EQ(cut_at_boundary(s, 2), "a");
  EXPECT_EQ(cut_at_boundary(s, 3), "a\xC3\xA9");
  EXPECT_EQ(cut_at_boundary(s, 5), "a\xC3\xA9");
  EXPECT_EQ(cut_at_boundary(s, 100), s);
  EXPECT_EQ(take_chars(s, 3), "a\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(repeat("ab", 3), "ababab");
  EXPECT_EQ(repeat("ab", 0), "");
  EXPECT_EQ(repeat("", 5), "");
  // The no-break space separates words too, and runs of blanks make no empty ones.
  EXPECT_EQ(word_count(" one  two\xC2\xA0three\n"), 3u);
}

TEST(TextTest, DisplayWidthInTerminalCells) {
  struct Case {
    const char* name;
    std::string text;
    size_t cells;
  };
  // Wide characters take two cells and combining marks none, so three ideographs give 6 and "e"
  // with its accent 1.
  const Case cases[] = {
      {"ascii", "abc", 3},
      {"empty", "", 0},
      {"latin with accents", "\u00c7a va \u2014", 7},
      {"cjk ideographs are wide", "\u65e5\u672c\u8a9e", 6},
      {"katakana is wide", "\u30bf\u30a4\u30c8\u30eb", 8},
      {"fullwidth forms", "\uff21\uff11", 4},
      {"emoji is wide", "\U0001f600", 2},
      {"combining acute takes no cell", "e\u0301", 1},
      {"enclosing circle takes no cell", "1\u20dd", 1},
      {"halfwidth katakana is narrow", "\uff76", 1},
      {"ambiguous width counts one", "\u00b1\u2026", 2},
      {"invalid byte counts one", "a\xFF", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_width(c.text), c.cells);
  }
}

TEST(TextTest, SplitLinesAtLineFeeds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"empty text has no line", "", {}},
      {"final line feed starts no line", "a\nb\n", {"a", "b"}},
      {"carriage return before a line feed goes", "a\r\nb\r\n", {"a", "b"}},
      {"a last carriage return without line feed stays", "a\r\nb\r", {"a", "b\r"}},
      {"a lone carriage return inside stays", "a\rb", {"a\rb"}},
      {"blank lines are kept", "\n\na\n\n", {"", "", "a", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The views compare by content.
    EXPECT_EQ(split_lines(c.text), c.lines);
  }
}

}  // namespace
}  // namespace vt::text
