#include "engine/tagging/family_suffix.hpp"
#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vt::tagging {
namespace {

using Words = std::vector<std::string>;

Words scanned(std::string_view text, StemHyphen hyphen) {
  Words words;
  for (std::string_view w : find_family_suffix_words(text, hyphen)) {
    words.emplace_back(w);
  }
  return words;
}

Words by_regex(std::string_view text, StemHyphen hyphen) {
  const std::string stem = hyphen == StemHyphen::allowed ? "[A-Za-z0-9._-]" : "[A-Za-z0-9._]";
  const Regex re =
      Regex::fixed("\\b([A-Za-z]" + stem + "{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\\b");
  Words words;
  for (const Match& m : re.find_all(text)) {
    words.push_back(std::string(m.str(text, 1)) + std::string(m.str(text, 2)));
  }
  return words;
}

struct SuffixCase {
  std::string text;
  Words refused;  // stem without "-" (the relink)
  Words allowed;  // stem with "-" (the backfill)
};

TEST(FamilySuffix, StemAndKindWord) {
  const std::vector<SuffixCase> cases = {
      {"SmokeLoader, PhantomStealer and AsyncRAT",
       {"SmokeLoader", "PhantomStealer", "AsyncRAT"},
       {"SmokeLoader", "PhantomStealer", "AsyncRAT"}},
      // Suffixes are case-sensitive; a stem needs three characters and a word of its own.
      {"smokeloader Smoke Loader XRAT AbLoader Loader", {}, {}},
      {"AbcLoader xAbcLoader AbcLoaders AbcLoader_",
       {"AbcLoader", "xAbcLoader"},
       {"AbcLoader", "xAbcLoader"}},
      {"New-BotLoader", {"BotLoader"}, {"New-BotLoader"}},
      // The stem takes all it can; a dot stops a word only where a suffix ends before it.
      {"SmokeLoader.exe", {"SmokeLoader"}, {"SmokeLoader"}},
      {"Foo.BarLoader", {"Foo.BarLoader"}, {"Foo.BarLoader"}},
      {"Foo.BarLoader.BazStealer", {"Foo.BarLoader.BazStealer"}, {"Foo.BarLoader.BazStealer"}},
      {"9Foo.BarWiper", {"BarWiper"}, {"BarWiper"}},
      {"Bot_3.0Botnet", {"Bot_3.0Botnet"}, {"Bot_3.0Botnet"}},
      {"ZeusBanker-v2 GoldBackdoor", {"ZeusBanker", "GoldBackdoor"}, {"ZeusBanker", "GoldBackdoor"}},
      // Word characters beyond ASCII count for the boundaries.
      {"\xC3\xA9QuxLoader QuxLoader\xC3\xA9 QuxLoader\xE2\x80\x94", {"QuxLoader"}, {"QuxLoader"}},
      {"", {}, {}},
  };
  for (const SuffixCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scanned(c.text, StemHyphen::refused), c.refused);
    EXPECT_EQ(scanned(c.text, StemHyphen::allowed), c.allowed);
    EXPECT_EQ(by_regex(c.text, StemHyphen::refused), c.refused);
    EXPECT_EQ(by_regex(c.text, StemHyphen::allowed), c.allowed);
  }
}

// Random texts built from pieces of stems, separators and suffixes: the scanner must pick the
// same words as the pattern it replaces.
TEST(FamilySuffix, AgreesWithThePattern) {
  const std::vector<std::string> pieces = {
      "Loader", "Stealer", "RAT", "Botnet", "Wiper", "Backdoor", "Banker",   "Lo",           "RA",  "ab",
      "X",      "9",       "_",   ".",      "-",     " ",        "\xC3\xA9", "\xE2\x80\x94", "\xFF"};
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const size_t n = std::uniform_int_distribution<size_t>(0, 12)(rng);
    for (size_t i = 0; i < n; ++i) {
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    for (StemHyphen hyphen : {StemHyphen::refused, StemHyphen::allowed}) {
      ASSERT_EQ(scanned(text, hyphen), by_regex(text, hyphen)) << "text '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace vt::tagging
