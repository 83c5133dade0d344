/*
 * Holds the indicator scanners to regular expressions that define the right answer. expect_same
 * runs each scanner and its pattern over one text and compares the spans. One test feeds it
 * crafted edge cases, the other thousands of generated texts, and the count it returns shows
 * whether those texts contained anything to find.
 */
#include "engine/ioc/scan.hpp"
#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vt::ioc {
namespace {

using scan::Span;

// Spans are start and end offsets in the order of the matches, so comparing two lists checks
// positions, order and count at once.
std::vector<Span> regex_spans(const Regex& re, std::string_view text) {
  std::vector<Span> out;
  for (const Match& m : re.find_all(text)) {
    out.emplace_back(m.start(), m.end());
  }
  return out;
}

const Regex& ipv4_re() {
  static const Regex re = Regex::fixed(
      R"(\b(?:(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\.){3}(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\b)");
  return re;
}
// Lengths other than 32 and 40 get the 64-digit pattern, so a new length needs its own branch.
// Because hex digits are word characters, a run of 33 does not match as 32.
const Regex& hex_re(size_t n) {
  static const Regex md5 = Regex::fixed(R"(\b[a-fA-F0-9]{32}\b)");
  static const Regex sha1 = Regex::fixed(R"(\b[a-fA-F0-9]{40}\b)");
  static const Regex sha256 = Regex::fixed(R"(\b[a-fA-F0-9]{64}\b)");
  return n == 32 ? md5 : n == 40 ? sha1 : sha256;
}
// At least one character must follow the slashes, and whitespace, quotes or angle brackets end the
// match.
const Regex& url_re() {
  static const Regex re = Regex::fixed(R"(\bhttps?://[^\s"'<>]+)");
  return re;
}

// Returns how many matches the patterns found, so a table can show it exercised them.
size_t expect_same(std::string_view text) {
  SCOPED_TRACE(::testing::Message() << "text: [" << text << "]");
  // These checks are non-fatal because GoogleTest allows fatal ones only in functions returning
  // void, and this one returns a count.
  EXPECT_EQ(scan::ipv4_matches(text), regex_spans(ipv4_re(), text));
  for (size_t n : {32, 40, 64}) {
    EXPECT_EQ(scan::hex_matches(text, n), regex_spans(hex_re(n), text)) << "length " << n;
  }
  EXPECT_EQ(scan::url_matches(text), regex_spans(url_re(), text));
  // Counted from the patterns, so the number describes the text and does not depend on the
  // scanners.
  size_t found = regex_spans(ipv4_re(), text).size() + regex_spans(url_re(), text).size();
  for (size_t n : {32, 40, 64}) {
    found += regex_spans(hex_re(n), text).size();
  }
  return found;
}

// The scanners must find exactly what the patterns find, Unicode rules included.
TEST(ScanTest, AgreesWithThePatternsOnCraftedTexts) {
  const std::string hex32(32, 'a');
  const std::string hex40(40, 'B');
  const std::string hex64 = std::string(63, 'c') + "9";
  const std::vector<std::string> cases = {
      "",
      "1.2.3.4",
      "x1.2.3.4 _1.2.3.4 1.2.3.4_ 1.2.3.4x 1.2.3.4.5 .1.2.3.4.",
      "255.255.255.255 256.1.1.1 1.2.3.04 001.2.3.4 0.0.0.0 249.250.251.252",
      "1.2.3.456 12.34.56.789 1.2.3 1..2.3.4 1.2.3.4.5.6.7.8.9",
      "٣.2.3.4 1.٢.3.4 1.2.3.٤ ١٢٣.1.1.1 1.2.3.4٥ é1.2.3.4 1.2.3.4é 1.2.3.4·",
      "2٠.1.1.1 25٥.1.1.1 2٥٥.1.1.1 0٥.1.1.1",
      "a" + hex32 + " " + hex32 + " " + hex32 + "g " + hex32 + "é " + "é" + hex32 + " -" + hex32 + "-",
      hex40 + "," + hex64 + ";" + hex64 + "a " + std::string(33, 'f') + " " + std::string(65, 'e'),
      hex32 + "\xEF\xBC\x91 " + hex32 + "_",
      "see http://a.b/c and https://x.y/\"q\" xhttp://no _http://no éhttp://no .http://yes.example/",
      "https:// http:/x httpss://x http://'x' http://x<y>z https://a\xE3\x80\x80" "b http://a\xC2\xA0" "b",
      "http://http://http:// hxxp://a http://é.example/ü",
      // NEL and the Mongolian vowel separator are spaces to the engine, ending a URL.
      "http://a\xC2\x85" "b http://c\xE1\xA0\x8E" "d 1.2.3.4\xC2\x85 " + hex32 + "\xE1\xA0\x8E",
  };
  for (const std::string& text : cases) {
    expect_same(text);
  }
}

// Texts built from near-indicators: dotted numbers with odd parts and Unicode digits, hex
// runs around the digest lengths, URL starts, and word and non-word neighbours.
TEST(ScanTest, AgreesWithThePatternsOnRandomTexts) {
  const std::vector<std::string> digits = {"0", "1", "2", "3", "5", "9", "٣", "\xEF\xBC\x95"};
  const std::vector<std::string> glue = {" ", ".", "_", "a", "é", "-", "\n", "\"", "\xE2\x80\x83", ",", "x."};
  const std::string hex = "0123456789abcdefABCDEF";
  // The fixed seed, with plain remainders in place of library distributions, gives the same texts
  // on every run and platform, so a failure can be repeated.
  std::mt19937 rng(12345);
  // Returns a reference into its argument. For the temporary vectors below it lives just long
  // enough for += to copy the string.
  auto pick = [&](const auto& v) -> const auto& { return v[rng() % v.size()]; };
  size_t found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int pieces = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < pieces; ++i) {
      switch (rng() % 4) {
        case 0: {
          // Three to five parts: three are too few for an address, four are exact, and five can
          // hold an address followed by one more part.
          int parts = 3 + static_cast<int>(rng() % 3);
          for (int k = 0; k < parts; ++k) {
            int n = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < n; ++d) {
              // Drawing from 0, 1, 2 and 5 puts many parts close to the limit, such as 255, 250 or
              // 252. About one digit in ten comes from the wider set with non-ASCII digits.
              text += (rng() % 10 == 0) ? pick(digits) : std::string(1, "0125"[rng() % 4]);
            }
            if (k + 1 < parts) {
              // A dot left out now and then runs two parts together, such as 12 and 5 into 125.
              text += rng() % 12 == 0 ? "" : ".";
            }
          }
          break;
        }
        case 1: {
          // Each digest length together with its neighbours one shorter and one longer.
          const size_t lengths[] = {31, 32, 33, 39, 40, 41, 63, 64, 65};
          size_t n = lengths[rng() % 9];
          for (size_t k = 0; k < n; ++k) {
            text += hex[rng() % hex.size()];
          }
          break;
        }
        case 2:
          text += pick(std::vector<std::string>{"http://", "https://", "http:/", "hxxp://", "https://x"});
          text += pick(std::vector<std::string>{"a.b/c", "", "\"", "é/ü", "1.2.3.4/x", " "});
          break;
        default:
          break;
      }
      text += pick(glue);
    }
    found += expect_same(text);
    // Stops at the first text that differs, so that one fault does not flood the log.
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  // Agreement would mean little if the generator produced no indicators, so a minimum is required.
  EXPECT_GT(found, 1000u);
}

}  // namespace
}  // namespace vt::ioc
