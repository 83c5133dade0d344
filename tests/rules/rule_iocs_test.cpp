/*
 * Holds domain_matches and email_matches against the two regular expressions that define what they
 * must find, then checks extract_rule_text_iocs on a table of exact hit lists. Both scanner tests,
 * one on crafted and one on random texts, send each text through expect_same, which compares spans
 * and returns how many the patterns found. The tests add up that count and demand a minimum, since
 * a run where neither side finds anything would also pass.
 */
#include "engine/rules/rule_iocs.hpp"
#include "engine/rules/rule_ioc_scan.hpp"
#include "shared/regex.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vt::rules {
namespace {

using ioc::IocType;
using ioc::scan::Span;

// A label is one letter or digit plus up to 62 more characters, so 63 at most, and the last label
// needs two or more letters: "a.bc" matches, "a1.b2" does not.
const Regex& domain_re() {
  static const Regex re = Regex::fixed(R"((?i)\b([a-z0-9][a-z0-9\-]{0,62}\.)+[a-z]{2,}\b)");
  return re;
}
const Regex& email_re() {
  static const Regex re = Regex::fixed(R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)");
  return re;
}

// Keeps the order of find_all, so comparing the vectors checks order as well as positions.
std::vector<Span> regex_spans(const Regex& re, std::string_view text) {
  std::vector<Span> out;
  for (const Match& m : re.find_all(text)) {
    out.emplace_back(m.start(), m.end());
  }
  return out;
}

// The count comes from the patterns, not the scanners, so false hits of a scanner cannot help a
// test reach its minimum. EXPECT_EQ does not return early, so a text that breaks both scanners
// reports both.
size_t expect_same(std::string_view text) {
  SCOPED_TRACE(::testing::Message() << "text: [" << text << "]");
  auto domains = regex_spans(domain_re(), text);
  auto emails = regex_spans(email_re(), text);
  EXPECT_EQ(domain_matches(text), domains);
  EXPECT_EQ(email_matches(text), emails);
  return domains.size() + emails.size();
}

// Under (?i) with Unicode rules these multi-byte characters match [a-z]. "host." followed by two
// Kelvin signs is therefore a domain with a two-letter last label, though that label takes six
// bytes.
const std::string k_kelvin = "\xE2\x84\xAA";  // U+212A, caseless k
const std::string k_long_s = "\xC5\xBF";      // U+017F, caseless s

// The scanners must find exactly what the two patterns find, Unicode rules included.
TEST(RuleIocScan, AgreesWithThePatternsOnCraftedTexts) {
  // The longest label allowed. With one more "a" before ".com" nothing matches, as \b forbids
  // starting inside the run; after "b." the 64 letters still match as the last label, so that span
  // ends before ".com".
  const std::string label63(63, 'a');
  const std::vector<std::string> cases = {
      "",
      "evil.example.com and EVIL.Example.COM, x.y a.bc a1.b2 a.b2c 1.2.3.4 a-b.c-d.ef -a.com a-.com",
      "ab.cd-ef.gh ab.cd_ef.gh ab.cdé.gh ab.cd1 loader.exe C:\\tmp\\run.ps1 _x.com x_.com é.com éx.com",
      label63 + ".com " + label63 + "a.com b." + label63 + "a.com a." + label63 + "1.com",
      "a.a.a.a.a.a.a. a.a.a.bb a..bb .ab.cd ab. ab.c ab.cd. ab.cd.e ab.cd.ef9",
      "host." + k_kelvin + k_kelvin + " " + k_long_s + "ite.org ex.a" + k_long_s + " ı.com xİ.com a.ıı",
      "user@example.com U.S.E.R+tag@Mail.Example.ORG a@b.c a@b.cc a@b..cc a@.cc a@b.c1 @x.com x@ x@@y.com",
      "first.last@sub-domain.example.co.uk,a%b@x.io;_u@x.io é@x.io é.x@y.io .x@y.io x.@y.io",
      "a@b.cd.e a@b.cd-ef a@b.cd_ef a@bé.cd a@b.cdé u@" + k_kelvin + k_kelvin + ".org " + k_long_s + "@x.io",
      "a@b.cd@e.fg a@b@c.de x@y.zz.q1 m@n.ab.cd.e9 a.b@c.d.ee",
      "bad\xff"
      "a.com a\xff.com a.c\xffom x@y\xff.com \xffx@y.com",
      "٣.com a.٣com ١x@y.com",
  };
  size_t found = 0;
  for (const std::string& text : cases) {
    found += expect_same(text);
  }
  EXPECT_GT(found, 40u);
}

// Texts built from the characters these patterns turn on: runs of label characters with the
// two caseless letters and other word characters among them, between dots, "@", the
// local-part signs, spaces and a bad byte.
TEST(RuleIocScan, AgreesWithThePatternsOnRandomTexts) {
  const std::vector<std::string> word = {"a", "b", "Z",      "x",      "c", "o", "m", "0",
                                         "7", "é", k_kelvin, k_long_s, "ı", "٣", "_"};
  // Four of the 13 entries are dots, which makes texts shaped like domains frequent.
  const std::vector<std::string> glue = {".", ".", ".", ".", "@", "-", "-", "_", "%", "+", " ", "\n", "\xff"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(20240229);
  size_t found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int pieces = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) {
      // Mostly short runs; now and then one around the 63-character label limit.
      size_t n = rng() % 30 == 0 ? 60 + rng() % 6 : 1 + rng() % 4;
      // A long run has 60 to 65 pieces, which falls on both sides of the label limit. Pieces are
      // characters, not bytes.
      for (size_t k = 0; k < n; ++k) {
        text += rng() % 3 == 0 ? word[rng() % word.size()] : std::string(1, "abcom"[rng() % 5]);
      }
      text += glue[rng() % glue.size()];
    }
    found += expect_same(text);
    // A failed EXPECT_EQ lets the loop go on, so stop here and report one text instead of
    // thousands.
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(found, 5000u);
}

struct ExtractCase {
  const char* what;
  std::string text;
  std::vector<IocHit> hits;
};

// Hits are expected grouped by type, then ordered by lower-cased value: the digest of "a"s
// precedes "D41D...", which plain byte order would put first. Domains keep their first spelling,
// while the email address comes out in lower case.
TEST(RuleTextIocs, TypesValuesOrderAndRepeats) {
  const std::string long_domain = std::string(60, 'a') + "." + std::string(60, 'b') + "." +
                                  std::string(60, 'c') + "." + std::string(60, 'd') + ".com";  // 248 bytes
  // Each label stays below 63 characters, so only the total length can rule this name out.
  const std::string too_long = "e" + std::string(5, 'x') + "." + long_domain;                  // 255 bytes
  const std::vector<ExtractCase> cases = {
      {"nothing", "rule Demo { condition: true }", {}},
      {"case forms of one value give the first found",
       "EVIL.example then evil.EXAMPLE then Evil.Example",
       {{IocType::domain, "EVIL.example"}}},
      {"passes overlap: the URL host, the address's domain and a file name are domains",
       "GET http://c2.example/a); mail ops@Corp.Example.org; drop loader.exe",
       {{IocType::domain, "c2.example"},
        {IocType::domain, "Corp.Example.org"},
        {IocType::domain, "loader.exe"},
        {IocType::url, "http://c2.example/a);"},
        {IocType::email, "ops@corp.example.org"}}},
      {"octets above 255 and private addresses stay",
       "10.0.0.1 999.1.1.300",
       {{IocType::ip, "10.0.0.1"}, {IocType::ip, "999.1.1.300"}}},
      {"CVE ids upper-cased, digests as written, sorted by lower-cased value",
       "cve-2021-44228 CVE-2020-1472 D41D8CD98F00B204E9800998ECF8427E " + std::string(40, 'b') + " " +
           std::string(64, 'C') + " " + std::string(32, 'a'),
       {{IocType::md5, std::string(32, 'a')},
        {IocType::md5, "D41D8CD98F00B204E9800998ECF8427E"},
        {IocType::sha1, std::string(40, 'b')},
        {IocType::sha256, std::string(64, 'C')},
        {IocType::cve, "CVE-2020-1472"},
        {IocType::cve, "CVE-2021-44228"}}},
      {"a domain of 253 bytes stays, one of 255 is left out",
       long_domain + " " + too_long,
       {{IocType::domain, long_domain}}},
      {"HTTPS in capitals is a URL too",
       "HTTPS://X.example/p",
       {{IocType::domain, "X.example"}, {IocType::url, "HTTPS://X.example/p"}}},
  };
  for (const ExtractCase& c : cases) {
    // Compares whole vectors: a missing, extra or misplaced hit fails the case named by what.
    EXPECT_EQ(extract_rule_text_iocs(c.text), c.hits) << c.what;
  }
}

}  // namespace
}  // namespace vt::rules
