/*
 * Fixes where running text is cut into sentences. split_sentences returns the whole list,
 * for_each_sentence hands the sentences to a callback that can stop the scan, and
 * next_nonspace_char finds the character that follows a position. Positions are byte offsets into
 * UTF-8, while the decisions are made on decoded characters, so accented capitals, wide spaces and
 * broken bytes each have cases. The tables hold plain input and output and need no set-up.
 */
#include "engine/summarizer/sentences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::summarizer {
namespace {

using Sentences = std::vector<std::string>;

TEST(SplitSentences, Cases) {
  struct Case {
    const char* name;
    std::string text;
    Sentences expected;
  };
  // A mark ends a sentence when a capital follows, with or without a space, or when a line feed
  // does. Abbreviations and digits on both sides prevent the cut: in "et al. Found" only the
  // abbreviation does so, as the capital would otherwise allow it. Closing quotes and brackets
  // after the mark go with the sentence they close. In "Wait... Then" the first two dots have a
  // dot after them, so only the third cuts. Zero-width characters are removed before the result is
  // returned, even from the middle of a word.
  const Case cases[] = {
      {"empty", "", {}},
      {"only white space and zero-width characters", " \u200B\t\uFEFF\u200D \n", {}},
      {"no mark gives the whole text", "  no sentence mark here  ", {"no sentence mark here"}},
      {"fig. is an abbreviation",
       "Fig. 3 shows the loader. It runs.",
       {"Fig. 3 shows the loader.", "It runs."}},
      {"titles before names",
       "Dr. Smith left. Mrs. Jones stayed.",
       {"Dr. Smith left.", "Mrs. Jones stayed."}},
      {"et al. and no. stay inside",
       "Smith et al. Found it in no. 5 today.",
       {"Smith et al. Found it in no. 5 today."}},
      {"abbreviation in brackets", "It was (etc.) Fine.", {"It was (etc.) Fine."}},
      {"decimal number", "It costs 3.5 million. Next", {"It costs 3.5 million.", "Next"}},
      {"digits on both sides once spaces are skipped",
       "Version 2. 5 hosts were hit.",
       {"Version 2. 5 hosts were hit."}},
      {"price", "He paid $5.00. The end.", {"He paid $5.00.", "The end."}},
      {"closing quote stays with its sentence",
       "He said \"stop.\" Then left.",
       {"He said \"stop.\"", "Then left."}},
      {"closing bracket", "(see above.) Next one.", {"(see above.)", "Next one."}},
      {"typographic closing quotes",
       "It is \u2018done.\u2019 Next \u00ABfin.\u00BB Alors \u201Cok!\u201D Yes",
       {"It is \u2018done.\u2019", "Next \u00ABfin.\u00BB", "Alors \u201Cok!\u201D", "Yes"}},
      {"lower-case letter after the mark",
       "The payload was dropped. then executed",
       {"The payload was dropped. then executed"}},
      {"line feed after the mark",
       "The payload was dropped.\n then executed",
       {"The payload was dropped.", "then executed"}},
      {"no space needed", "Done!Next", {"Done!", "Next"}},
      {"e.g. before a lower-case word", "e.g. the loader", {"e.g. the loader"}},
      {"U.S. is cut after U.", "U.S. officials said.", {"U.", "S. officials said."}},
      {"three dots", "Wait... Then it ran.", {"Wait...", "Then it ran."}},
      {"all three marks", "Is it? Yes! Sure.", {"Is it?", "Yes!", "Sure."}},
      {"upper-case letter outside ASCII",
       "Bad thing. \u00D6lfeld burns.",
       {"Bad thing.", "\u00D6lfeld burns."}},
      {"lower-case letter outside ASCII", "Price rose. \u00E9clair fell.", {"Price rose. \u00E9clair fell."}},
      {"no-break spaces are spaces", "Bad\u00A0thing.\u00A0Next one.", {"Bad thing.", "Next one."}},
      {"byte-order mark at the start", "\uFEFFStart here. Go on.", {"Start here.", "Go on."}},
      {"zero-width space removed inside", "Sta\u200Brt. Go.", {"Start.", "Go."}},
      {"CJK full stop is no mark here",
       "\u653B\u51FB\u3002\u7EE7\u7EED. Then",
       {"\u653B\u51FB\u3002\u7EE7\u7EED.", "Then"}},
  };
  // The trace adds the row's name to a failure, which would otherwise show only this loop's line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_sentences(c.text), c.expected);
  }
}

// Broken bytes must neither stop the scan nor be lost: they come back unchanged in the sentences,
// including the unfinished three-byte character at the end.
TEST(SplitSentences, InvalidUtf8DoesNotBreakTheScan) {
  const std::string text = "Bad \xFF\xFE bytes. Next \xC3 one. \xE2\x80";
  // A bad byte is no capital letter, so the second mark ends no sentence.
  EXPECT_EQ(split_sentences(text), (Sentences{"Bad \xFF\xFE bytes.", "Next \xC3 one. \xE2\x80"}));
}

TEST(SplitSentences, ForEachStopsWhenAsked) {
  std::vector<std::string> seen;
  for_each_sentence("One. Two. Three.", [&](std::string_view s) {
    // Copied into a std::string at once, so the collected text does not depend on how long the
    // view stays valid.
    seen.emplace_back(s);
    // Returning false ends the scan. After "One." the size is 1 and the scan goes on; after "Two."
    // it is 2, so "Three." is not delivered.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (Sentences{"One.", "Two."}));
}

TEST(NextNonspaceChar, Cases) {
  struct Case {
    std::string text;
    size_t pos;
    std::optional<std::pair<size_t, char32_t>> expected;
  };
  // The character at the given position counts too, so "ab" from 1 yields 'b' at 1. Offsets are in
  // bytes: the wide space U+3000 takes three, which puts the next letter at 3. A position past the
  // end gives nullopt, the same as text with nothing but spaces left.
  const Case cases[] = {
      {"  ab", 0, std::pair<size_t, char32_t>{2, U'a'}},
      {"ab", 1, std::pair<size_t, char32_t>{1, U'b'}},
      {"a \t\n", 1, std::nullopt},
      {"x", 5, std::nullopt},
      {"\u3000\u00E9", 0, std::pair<size_t, char32_t>{3, U'\u00E9'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = next_nonspace_char(c.text, c.pos);
    // Leaves the test when only one side has a value; otherwise the lines below would read through
    // an empty optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->pos, c.expected->first);
      EXPECT_EQ(got->ch, c.expected->second);
    }
  }
}

}  // namespace
}  // namespace vt::summarizer
