/*
 * Pins how evidence text is picked and cut. A case-insensitive search returns the sentence around
 * a term, while full stops inside the term itself do not end a sentence. Length limits and a web
 * page test decide which sentence qualifies, and a clipper shortens long evidence by characters.
 * The prose and noise tests are checked here on their own, with near misses beside the hits.
 */
#include "engine/observables/evidence.hpp"

#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::observables {
namespace {

TEST(ContextSentence, MarksInsideTheTermDoNotCut) {
  const std::string text =
      "Intro line that is long enough to count. The loader then started PowerShell.exe with a hidden window "
      "to fetch the payload. Later text follows here.";
  EXPECT_EQ(find_context_sentence(text, "powershell.exe"),
            "The loader then started PowerShell.exe with a hidden window to fetch the payload");
  // Without the term's protection the same text is cut at ".exe".
  EXPECT_EQ(find_context_sentence(text, "powershell"), "The loader then started PowerShell");
  // The full stop in "PowerShell.exe" lies outside this term, so it ends a sentence and the result
  // starts at "exe". The result keeps the text's own letter case, not the term's.
  EXPECT_EQ(find_context_sentence(text, "PAYLOAD"), "exe with a hidden window to fetch the payload");
  EXPECT_EQ(find_context_sentence(text, "absent"), std::nullopt);
}

TEST(ContextSentence, LengthBoilerplateAndLineFeeds) {
  struct Case {
    std::string text;
    std::string term;
    std::optional<std::string> expect;
  };
  const std::string s29 = "cmd.exe ran here on host abc1";   // 29 bytes
  const std::string s30 = "cmd.exe ran here on host abc12";  // 30 bytes
  const std::string long_sentence = "cmd.exe " + std::string(693, 'x');
  // Length is counted in bytes without the closing mark, and 30 to 700 inclusive qualifies. A
  // sentence that fails a test is passed over and the search goes on to the next one. A line feed
  // becomes a space, but a carriage return stays, which is why "\r " is expected.
  const Case cases[] = {
      {s29 + ".", "cmd.exe", std::nullopt},
      {s30 + ".", "cmd.exe", s30},
      {long_sentence + ".", "cmd.exe", std::nullopt},  // 701 bytes
      {long_sentence.substr(0, 700) + ".", "cmd.exe", long_sentence.substr(0, 700)},
      {"See <a href=x>cmd.exe</a> for the full listing. Then cmd.exe ran the next stage quietly.", "cmd.exe",
       "Then cmd.exe ran the next stage quietly"},
      {"  The dropper\nlaunched cmd.exe\r\nwith arguments today!", "cmd.exe",
       "The dropper launched cmd.exe\r with arguments today"},
      // The first qualifying sentence wins even when a later one also holds the term.
      {"Short cmd.exe. A much longer sentence that names cmd.exe here? Another cmd.exe sentence, long "
       "enough.",
       "cmd.exe", "A much longer sentence that names cmd.exe here"},
      // An empty term is in every sentence.
      {"Tiny. This sentence is long enough to qualify.", "", "This sentence is long enough to qualify"},
      {"", "cmd.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_context_sentence(c.text, c.term), c.expect);
  }
}

TEST(ContextSentence, NonAsciiTermsAndFoldedLetters) {
  // A term with letters outside ASCII is found case-insensitively too.
  EXPECT_EQ(find_context_sentence("Der Dienst ÜBERWACHT.EXE startet beim Booten neu.", "überwacht.exe"),
            "Der Dienst ÜBERWACHT.EXE startet beim Booten neu");
  // KELVIN SIGN folds to "k": the term's full stop is protected in that occurrence too.
  EXPECT_EQ(
      find_context_sentence("The actor used ANYDES\xE2\x84\xAA.EXE for remote access today.", "anydesk.exe"),
      "The actor used ANYDES\xE2\x84\xAA.EXE for remote access today");
}

TEST(EvidenceTests, ProseNoiseBoilerplateAndClipping) {
  EXPECT_TRUE(is_prose_sentence("cmd /c whoami /all."));
  EXPECT_FALSE(is_prose_sentence("cmd /c whoami /all"));
  EXPECT_TRUE(is_prose_sentence("run this tool"));  // " this "
  EXPECT_TRUE(is_prose_sentence("cmd /c x THREAT ACTORS y"));
  EXPECT_FALSE(is_prose_sentence(""));

  // Mixed case in these values shows that the noise test ignores letter case.
  for (const char* noisy : {"HTTP-Svc", "www.x", "{abc}", "a<b", "myScript", "Function1"}) {
    EXPECT_TRUE(has_url_or_script_noise(noisy)) << noisy;
  }
  EXPECT_FALSE(has_url_or_script_noise("UpdaterTask"));

  for (const char* page :
       {"<SCRIPT src=x>", "see schema.org data", "Back To Top", "next: part two", "var x = 1"}) {
    EXPECT_TRUE(is_web_boilerplate(page)) << page;
  }
  // "variable" and "nextgen" hold the letters of "var" and "next", which must not be enough.
  EXPECT_FALSE(is_web_boilerplate("variable names and nextgen tools"));

  std::string five_hundred;
  // The text is 500 characters but 750 bytes. Character 320 has the odd index 319, an "a", so a
  // cut by characters gives "a..." and 323 characters; a cut at 320 bytes would end in "é...".
  for (int i = 0; i < 500; ++i) {
    five_hundred += (i % 2 == 0) ? "é" : "a";
  }
  std::string clipped = clip_evidence(five_hundred, 320);
  EXPECT_EQ(text::char_count(clipped), 323u);
  EXPECT_TRUE(clipped.ends_with("a..."));
  EXPECT_EQ(clip_evidence(std::string(320, 'z'), 320), std::string(320, 'z'));
  EXPECT_EQ(clip_evidence("", 5), "");
}

}  // namespace
}  // namespace vt::observables
