/*
 * Checks the helpers behind the indicator list: the lookup address for a value, the filter over
 * rows, and the cutting of text to a width. The address tests treat the value as untrusted text
 * that must stay within one path segment. The filter test prepares a needle once and then tries it
 * on each row, and the cutting test supplies its own width function, so the results do not depend
 * on a real font.
 */
#include "viewer/core/ioc_links.hpp"

#include "viewer/core/text_fit.hpp"

#include <gtest/gtest.h>

namespace vt::viewer {
namespace {

// Has no trailing slash, as the expected addresses append a path that begins with one.
const std::string k_base = "https://vt.example";

TEST(IocLookup, AddressByTypeWithTheValueAsOnePathSegment) {
  struct Case {
    std::string type;
    std::string value;
    // Empty when the type has no lookup page.
    std::optional<std::string> url;
  };
  // The three hash types share the file page, and the case of the value is kept. Escaping works on
  // UTF-8 bytes, so ü becomes %C3%BC, and a percent sign already in the value is escaped again:
  // 100%25 gives 100%2525. Dots stay as they are within a longer value, but a value of just . or
  // .. has them escaped, because URL handling would otherwise resolve it as a step in the path.
  const std::vector<Case> cases = {
      {"ip", "8.8.8.8", k_base + "/gui/ip-address/8.8.8.8"},
      {"ip", "2001:db8::1", k_base + "/gui/ip-address/2001:db8::1"},
      {"md5", "d41d8cd98f00b204e9800998ecf8427e", k_base + "/gui/file/d41d8cd98f00b204e9800998ecf8427e"},
      {"sha1", "AB12", k_base + "/gui/file/AB12"},
      {"sha256", "ff00", k_base + "/gui/file/ff00"},
      {"domain", "evil-site.example", k_base + "/gui/domain/evil-site.example"},
      // Text from an article cannot leave the segment: no new path, query, fragment or escape.
      {"domain", "a b", k_base + "/gui/domain/a%20b"},
      {"domain", "x/../../admin?q=1#f", k_base + "/gui/domain/x%2F..%2F..%2Fadmin%3Fq%3D1%23f"},
      {"domain", "..", k_base + "/gui/domain/%2E%2E"},
      {"domain", ".", k_base + "/gui/domain/%2E"},
      {"domain", "100%25", k_base + "/gui/domain/100%2525"},
      {"domain", "back\\slash", k_base + "/gui/domain/back%5Cslash"},
      {"domain", "bücher.example", k_base + "/gui/domain/b%C3%BCcher.example"},
      {"ip", "1.2.3.4\r\nHost: x", k_base + "/gui/ip-address/1.2.3.4%0D%0AHost:%20x"},
      // Types are compared exactly; others have no lookup page.
      {"IP", "8.8.8.8", std::nullopt},
      {"Domain", "a.example", std::nullopt},
      {"email", "x@a.example", std::nullopt},
      {"cve", "CVE-2024-1", std::nullopt},
      {"url", "https://a.example/", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ioc_lookup_url(k_base, c.type, c.value), c.url) << c.type << " " << c.value;
  }
}

TEST(IocFilter, ValueTypeAndItemId) {
  // The rows overlap on purpose: 12 occurs in the ids 12, 112 and 1205 and in the value
  // x12y.example, whose id is 7. One row has a negative id and one a value outside ASCII.
  const std::vector<UiIocRow> rows = {
      {12, "8.8.8.8", "ip", {}, {}, {}},         {112, "a.example", "domain", {}, {}, {}},
      {1205, "b.example", "domain", {}, {}, {}}, {7, "x12y.example", "domain", {}, {}, {}},
      {7, "ABCDEF", "sha256", {}, {}, {}},       {-3, "c.example", "domain", {}, {}, {}},
      {9, "ÄRGER.example", "domain", {}, {}, {}},
  };
  // Returns the values of the matching rows in row order, so the expectations below check order as
  // well as content.
  auto matching = [&](std::string_view filter) {
    const std::string needle = ioc_filter_needle(filter);
    std::vector<std::string> out;
    for (const UiIocRow& r : rows) {
      if (ioc_matches_filter(needle, r)) {
        out.push_back(r.value);
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  // A filter that is empty or just white space matches all rows; it does not hide them.
  EXPECT_EQ(matching("").size(), rows.size());
  EXPECT_EQ(matching(" \t ").size(), rows.size());
  EXPECT_EQ(matching("  8.8.8 "), V{"8.8.8.8"});
  EXPECT_EQ(matching("SHA256"), V{"ABCDEF"});
  EXPECT_EQ(matching("abc"), V{"ABCDEF"});
  // Found anywhere in the decimal id or in the value: three rows match by id and the fourth by its
  // value.
  EXPECT_EQ(matching("12"), (V{"8.8.8.8", "a.example", "b.example", "x12y.example"}));
  EXPECT_EQ(matching("-3"), V{"c.example"});
  EXPECT_EQ(matching("ärger"), V{"ÄRGER.example"});  // full Unicode lower-casing
  EXPECT_EQ(matching("Ärger"), V{"ÄRGER.example"});
  EXPECT_EQ(matching("nowhere"), V{});
}

// Widths in a fake font: ASCII 10 points, anything else 20, the ellipsis 10.
float fake_width(std::string_view s) {
  float w = 0;
  for (size_t i = 0; i < s.size();) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass the
    // ASCII test below.
    const auto c = static_cast<unsigned char>(s[i]);
    // Tested before the general case, which would count the ellipsis as 20 like any other
    // three-byte character.
    if (s.substr(i, 3) == "\xE2\x80\xA6") {
      w += 10;
      i += 3;
    } else if (c < 0x80) {
      w += 10;
      i += 1;
    } else {
      w += 20;
      // The lead byte gives the length of the character, so the text must be valid UTF-8 and i
      // must stay on a character start.
      i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
  }
  return w;
}

TEST(TextFit, CutsAtACharacterBoundaryWithAnEllipsis) {
  struct Case {
    std::string text;
    float width;
    std::optional<std::string> cut;
  };
  // The ellipsis counts towards the width. Example Labs is 12 characters, 120 points; at 119 ten
  // characters and the ellipsis take 110, and one more would make 120. Three Chinese characters
  // and the ellipsis take exactly 70, so at 69 one more has to go. The bare ellipsis is returned
  // even where its 10 points exceed the width of 5.
  const std::vector<Case> cases = {
      {"Example Labs", 120, std::nullopt},  // fits exactly
      {"Example Labs", 119, "Example La…"}, {"勒索软件报告", 70, "勒索软…"},
      {"勒索软件报告", 69, "勒索…"},        {"abc", 5, "…"},  // not even one character fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_with_ellipsis(c.text, c.width, fake_width), c.cut) << c.text << " " << c.width;
  }
}

}  // namespace
}  // namespace vt::viewer
