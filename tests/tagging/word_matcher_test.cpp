#include "engine/tagging/word_matcher.hpp"
#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vt::tagging {
namespace {

std::vector<std::string> found_terms(const WordMatcherSet& set, std::string_view text) {
  std::vector<std::string> terms;
  for (size_t i : set.find(text)) {
    terms.push_back(set.matchers()[i].term);
  }
  return terms;
}

// The per-name pattern the set stands for; nothing when it does not compile.
std::optional<bool> regex_finds(const std::string& name, std::string_view text) {
  auto re = Regex::compile("(?i)\\b" + Regex::escape(name) + "\\b");
  if (!re) {
    return std::nullopt;
  }
  return re->is_match(text);
}

struct MatchCase {
  std::vector<std::string> names;
  std::string text;
  std::vector<std::string> found;
};

TEST(WordMatcher, WholeWordsIgnoringCase) {
  const std::vector<MatchCase> cases = {
      // Word boundaries: letters, digits and "_" are word characters, others are not.
      {{"APT29"}, "apt29 did it", {"APT29"}},
      {{"APT29"}, "APT290 and xAPT29 and _APT29 and APT29_", {}},
      {{"APT29"}, "APT29's tools (APT29).", {"APT29"}},
      {{"FIN7"}, "FIN77", {}},
      {{"Lazarus"}, "\xC3\xA9Lazarus", {}},                    // é before it is a letter
      {{"Lazarus"}, "Lazarus\xE2\x80\x94group", {"Lazarus"}},  // an em dash is not
      {{"Lazarus"}, "Lazarus\xD9\xA3", {}},                    // an Arabic-Indic digit is a number
      // Letter case, also beyond ASCII by simple case folding (no "ß" = "ss").
      {{"Cozy Bear"}, "COZY BEAR and cozy bear", {"Cozy Bear"}},
      {{"Kimsuky"}, "\xE2\x84\xAAIMSUKY", {"Kimsuky"}},  // KELVIN SIGN folds to "k"
      {{"Stra\xC3\x9F"
        "e"},
       "STRA\xE1\xBA\x9E"
       "E",
       {"Stra\xC3\x9F"
        "e"}},
      {{"Stra\xC3\x9F"
        "e"},
       "STRASSE",
       {}},
      {{"\xCE\xA3\xCE\xB9\xCF\x82"}, "\xCF\x83\xCE\xB9\xCF\x83", {"\xCE\xA3\xCE\xB9\xCF\x82"}},  // Σις ~ σισ
      // Blanks, dots and hyphens are literal: one blank is one blank.
      {{"Cozy Bear"}, "Cozy  Bear, CozyBear, Cozy\nBear, Cozy-Bear", {}},
      {{"Raspberry Robin"}, "the RASPBERRY ROBIN worm", {"Raspberry Robin"}},
      {{"Cobalt.Strike"}, "CobaltXStrike", {}},
      // Names inside other words, and names inside other names.
      {{"Hive"}, "archive beehive hives", {}},
      {{"Hive"}, "Hive's leak site", {"Hive"}},
      {{"Cobalt", "Cobalt Strike"}, "a Cobalt Strike beacon", {"Cobalt", "Cobalt Strike"}},
      {{"Cobalt", "Cobalt Strike"}, "Cobalt Striker", {"Cobalt"}},
      {{"Lock", "LockBit", "Bit"}, "LockBit 3.0", {"LockBit"}},
      {{"Lock", "LockBit", "Bit"}, "Lock Bit", {"Lock", "Bit"}},
      {{"aa"}, "aaa aa", {"aa"}},
      {{"aa"}, "aaa", {}},
      // A name ending in a character that is no word character needs a word character after it.
      {{"C++"}, "C++ code", {}},
      {{"C++"}, "C++x", {"C++"}},
      {{"[Foo]"}, "x[foo]y", {"[Foo]"}},
      {{"[Foo]"}, " [Foo] ", {}},
      // Names that differ only in case are two terms; results come in list order.
      {{"XWorm", "Xworm"}, "xworm", {"XWorm", "Xworm"}},
      {{"Vidar", "Emotet"}, "Emotet then Vidar", {"Vidar", "Emotet"}},
      // The empty name matches at any word boundary; a name that is not UTF-8 never matches.
      {{"", "\xFF"}, "abc \xFF", {""}},
      {{""}, " - ", {}},
      // Ill-formed bytes in the text are no word characters and match nothing.
      {{"Emotet"},
       "\xFF"
       "Emotet\xFE",
       {"Emotet"}},
      {{"Emotet"}, "Emo\xFFtet", {}},
      {{"Emotet"}, "", {}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.text);
    const WordMatcherSet set = build_word_matchers_owned(c.names);
    EXPECT_EQ(found_terms(set, c.text), c.found);
    for (const std::string& name : c.names) {
      SCOPED_TRACE(name);
      auto expected = regex_finds(name, c.text);
      if (expected) {
        const auto terms = found_terms(set, c.text);
        EXPECT_EQ(std::find(terms.begin(), terms.end(), name) != terms.end(), *expected);
      }
    }
  }
}

TEST(WordMatcher, BorrowedAndOwnedNamesBuildTheSameSet) {
  const std::vector<std::string_view> names = {"Emotet", "Cobalt Strike", "APT29"};
  const WordMatcherSet borrowed = build_word_matchers(names);
  const WordMatcherSet owned = build_word_matchers_owned({"Emotet", "Cobalt Strike", "APT29"});
  const std::string text = "COBALT STRIKE and apt29, no emotets";
  EXPECT_EQ(found_terms(borrowed, text), found_terms(owned, text));
  EXPECT_EQ(found_terms(borrowed, text), (std::vector<std::string>{"Cobalt Strike", "APT29"}));
  ASSERT_EQ(borrowed.matchers().size(), 3u);
  EXPECT_EQ(borrowed.matchers()[1].term, "Cobalt Strike");
}

// Random names and texts over characters where the rules are easy to get wrong; the set must
// agree with the per-name pattern everywhere.
TEST(WordMatcher, AgreesWithThePerNamePattern) {
  const std::vector<std::string> pieces = {"a",        "A",        "b",
                                           "ab",       " ",        ".",
                                           "-",        "_",        "1",
                                           "\xC3\xA9", "\xC3\x89", "\xE2\x84\xAA",
                                           "k",        "\xC3\x9F", "\xE1\xBA\x9E",
                                           "\xCF\x82", "\xCF\x83", "\xCE\xA3",
                                           "\xCC\x81", "\xD9\xA3", "\xFF",
                                           "\n"};
  std::mt19937 rng(20240611);
  auto pick = [&](size_t lo, size_t hi) {
    std::string s;
    const size_t n = std::uniform_int_distribution<size_t>(lo, hi)(rng);
    for (size_t i = 0; i < n; ++i) {
      s += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
      names.push_back(pick(1, 4));
    }
    const WordMatcherSet set = build_word_matchers_owned(names);
    for (int t = 0; t < 10; ++t) {
      const std::string text = pick(0, 24);
      const auto hits = set.find(text);
      for (size_t i = 0; i < names.size(); ++i) {
        auto expected = regex_finds(names[i], text);
        if (!expected) {
          continue;
        }
        const bool got = std::find(hits.begin(), hits.end(), i) != hits.end();
        ASSERT_EQ(got, *expected) << "name '" << names[i] << "' text '" << text << "'";
      }
    }
  }
}

}  // namespace
}  // namespace vt::tagging
