/*
 * Checks how parse_url_parts splits a URL into a normalised host and path, and which URLs it
 * refuses. A table pairs each URL with the result wanted, and a second test covers which schemes
 * are accepted at all.
 */
#include "engine/ioc/url_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::ioc {
namespace {

// One row of the table. The host and path of a row that must not parse are never looked at, while
// a row that parses needs a non-empty host, because the loop reads its first character.
struct UrlCase {
  std::string url;
  bool parses;
  std::string host;  // bracketed IPv6 hosts are checked for parsing only
  std::string path;
};

// Expected values as a WHATWG-conforming parser (Node's URL) gives them.
TEST(UrlPartsTest, HostAndPathAsTheUrlStandardGivesThem) {
  const std::vector<UrlCase> cases = {
      {"http://Example.COM/A/B.PNG", true, "example.com", "/A/B.PNG"},
      {"https://example.com", true, "example.com", "/"},
      {"https://example.com?q=1", true, "example.com", "/"},
      {"http://example.com:65536/x", false, "", ""},
      {"http://example.com:65535/x", true, "example.com", "/x"},
      {"http://example.com:/x", true, "example.com", "/x"},
      {"http://example.com:8a/x", false, "", ""},
      {"http://user:pw@host.example/p", true, "host.example", "/p"},
      {"http://@/x", false, "", ""},
      {"http://a@/x", false, "", ""},
      {"http:///x.example/y", true, "x.example", "/y"},
      {"http:\\\\x.example\\a\\b", true, "x.example", "/a/b"},
      {"http://x.example/a/../b/./c", true, "x.example", "/b/c"},
      {"http://x.example/a/..", true, "x.example", "/"},
      {"http://x.example/a/%2e%2E/b", true, "x.example", "/b"},
      {"http://x.example/.", true, "x.example", "/"},
      {"http://0x7f.1/a", true, "127.0.0.1", "/a"},
      {"http://127.1/a", true, "127.0.0.1", "/a"},
      {"http://1.2.3.999/a", false, "", ""},
      {"http://foo.123/a", false, "", ""},
      {"http://1.2.3.4.5/a", false, "", ""},
      {"http://1.2.3.4./a", true, "1.2.3.4", "/a"},
      {"http://[::1]/a", true, "[::1]", "/a"},
      {"http://[zz]/a", false, "", ""},
      {"http://[1:2:3:4:5:6:7:8]/a", true, "[1:2:3:4:5:6:7:8]", "/a"},
      {"http://[::ffff:1.2.3.4]/a", true, "[::ffff:102:304]", "/a"},
      {"http://[1::2::3]/a", false, "", ""},
      {"http://xn--a.example/a", false, "", ""},
      {"http://b\xC3\xBC" "cher.example/a", true, "xn--bcher-kva.example", "/a"},
      {"http://EXAMPLE.com./a", true, "example.com.", "/a"},
      {"http://ex%41mple.com/a", true, "example.com", "/a"},
      {"http://ex%2fample.com/a", false, "", ""},
      {"http://ex ample.com/a", false, "", ""},
      {"http://ex^ample.com/a", false, "", ""},
      {"http://a_b.example/x", true, "a_b.example", "/x"},
      {"http://localhost/x", true, "localhost", "/x"},
      {"http://LOCALHOST/x", true, "localhost", "/x"},
      {"http://\xEF\xBD\x8C" "ocalhost/x", true, "localhost", "/x"},
      {"http://x.example#frag", true, "x.example", "/"},
      {"http://x.example/a?b#c", true, "x.example", "/a"},
      {"http://0177.0.0.1/x", true, "127.0.0.1", "/x"},
      {"http://2130706433/x", true, "127.0.0.1", "/x"},
      {"http://4294967296/x", false, "", ""},
      {"http://x.example/a\tb", true, "x.example", "/ab"},
      {"http://a.b/%zz", true, "a.b", "/%zz"},
      {"http://-a.example/x", true, "-a.example", "/x"},
      {"http://a..b/x", true, "a..b", "/x"},
      {"http://.example/x", true, ".example", "/x"},
      {"http://x.example:0/y", true, "x.example", "/y"},
      {"http://[::1/x", false, "", ""},
      {"http://x\xE2\x80\x8D" ".example/y", false, "", ""},
      {"http://0x/a", true, "0.0.0.0", "/a"},
      {"http://09/a", false, "", ""},
      {"http://x.09/a", false, "", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto parts = parse_url_parts(c.url);
    // Must be fatal, since parts is dereferenced below for the rows that parse.
    ASSERT_EQ(parts.has_value(), c.parses);
    // Rejected rows stop here, which also keeps front() away from their empty host strings.
    if (!parts) {
      continue;
    }
    if (c.host.front() != '[') {
      EXPECT_EQ(parts->host, c.host);
    }
    // Compared for bracketed hosts too. Dot segments are already resolved, even when escaped:
    // /a/%2e%2E/b becomes /b, because the escaped ".." removes the a.
    EXPECT_EQ(parts->path, c.path);
  }
}

// An accepted scheme is required: "mailto:" is refused although it is a valid scheme, and text
// without a scheme is refused as well.
TEST(UrlPartsTest, OnlyNetworkSchemesAreParsed) {
  EXPECT_FALSE(parse_url_parts("mailto:a@b.example"));
  EXPECT_FALSE(parse_url_parts("no scheme"));
  EXPECT_TRUE(parse_url_parts("ftp://files.example/x"));
}

}  // namespace
}  // namespace vt::ioc
