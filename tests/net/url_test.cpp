/*
 * Checks URL parsing, joining and serialising through the public calls of Url. One test replays a
 * JSON table of recorded results through parse or join and compares each part of the URL. The
 * others pin what such a table leaves open: error messages, the length limit on hosts that need
 * IDNA, absent against empty parts, and the handling of bad UTF-8. Both parse and join return a
 * Result, so the tests assert success before they read the value and failure before they read the
 * error.
 */
#include "engine/net/url.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace vt::net {
namespace {

// Expected values were recorded once from Node's `new URL()` (record_url_cases.mjs).
nlohmann::json load_cases() {
  // A file that can't be opened leaves the text empty. With exceptions turned off, parse answers
  // empty or malformed text with a discarded value, which the caller's is_object() check then
  // reports.
  std::ifstream in(VT_SOURCE_DIR "/tests/net/url_cases.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

// The recorded search is "" both for a missing query and for a bare "?", while query() tells the
// two apart, so both are folded into "" before comparing.
std::string search_of(const Url& u) {
  auto q = u.query();
  return (q && !q->empty()) ? "?" + std::string(*q) : "";
}

// Folds the fragment the same way: "/p" and "/p#" both give "", "/p#x" gives "#x".
std::string hash_of(const Url& u) {
  auto f = u.fragment();
  return (f && !f->empty()) ? "#" + std::string(*f) : "";
}

TEST(Url, MatchesTheRecordedBrowserTable) {
  nlohmann::json table = load_cases();
  ASSERT_TRUE(table.is_object() && table.contains("cases")) << "url_cases.json missing or invalid";
  // Without a lower bound, a table cut down to a few rows, or none, would still pass.
  ASSERT_GE(table["cases"].size(), 150u);
  for (const auto& row : table["cases"]) {
    std::string input = row["input"].get<std::string>();
    std::string base = row.value("base", std::string());
    SCOPED_TRACE(row.dump());
    Result<Url> parsed = Error("unset");
    // Asks for the key, not for a non-empty string, so a row with an empty base still goes through
    // parse(base).
    if (row.contains("base")) {
      auto b = Url::parse(base);
      // A base that doesn't parse fails the whole row, so its error stands in for the result of
      // the join.
      parsed = b ? b->join(input) : Result<Url>(b.error());
    } else {
      parsed = Url::parse(input);
    }
    // Failure rows stop here, so they need none of the href and part fields read below.
    if (row.value("failure", false)) {
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->str();
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    const Url& u = *parsed;
    EXPECT_EQ(u.str(), row["href"].get<std::string>());
    EXPECT_EQ(std::string(u.scheme()) + ":", row["protocol"].get<std::string>());
    // A missing host or port is an empty optional here but an empty string in the table, hence the
    // mapping to "".
    EXPECT_EQ(std::string(u.host().value_or("")), row["hostname"].get<std::string>());
    EXPECT_EQ(u.port() ? std::to_string(*u.port()) : "", row["port"].get<std::string>());
    EXPECT_EQ(u.path(), row["pathname"].get<std::string>());
    EXPECT_EQ(search_of(u), row["search"].get<std::string>());
    EXPECT_EQ(hash_of(u), row["hash"].get<std::string>());
    // The serialisation reads back to itself.
    auto again = Url::parse(u.str());
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->str(), u.str());
  }
}

TEST(Url, ParsesBasicParts) {
  // Scheme and host are lower-cased, the user name and password are not. In the path "." is
  // dropped and ".." removes the "b" before it, so /a/./b/../c becomes /a/c.
  auto u = Url::parse("HTTP://User:Pw@Example.COM:8080/a/./b/../c?q=1#frag");
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->scheme(), "http");
  EXPECT_EQ(u->username(), "User");
  EXPECT_EQ(u->password(), "Pw");
  EXPECT_EQ(u->host(), "example.com");
  EXPECT_EQ(u->domain(), "example.com");
  EXPECT_EQ(u->port(), 8080);
  EXPECT_EQ(u->path(), "/a/c");
  EXPECT_EQ(u->query(), "q=1");
  EXPECT_EQ(u->fragment(), "frag");
  EXPECT_EQ(u->str(), "http://User:Pw@example.com:8080/a/c?q=1#frag");
}

}  // namespace
}  // namespace vt::net

namespace vt::net {
namespace {

TEST(Url, FailuresSayWhatIsWrong) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Some rows fail later than they seem to: %25 decodes to "%", which a host may not hold, and %ff
  // decodes to invalid UTF-8, so it ends like the U+FFFD row. 65536 is one more than a port can
  // be. In foo.09 the last label is numeric, which makes the host an IPv4 candidate, and 9 is no
  // octal digit.
  const Case cases[] = {
      {"example.com/path", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://example.com:65536/", "invalid port number"},
      {"http://example.com:8a/", "invalid port number"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://exa%25mple.com/", "invalid domain character"},
      {"foo://ho^st/", "invalid domain character"},
      {"http://xn--a.com/", "invalid international domain name"},
      {"http://\xef\xbf\xbd.com/", "invalid international domain name"},
      {"http://%ff.com/", "invalid international domain name"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://foo.09/", "invalid IPv4 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1/", "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = Url::parse(c.input);
    ASSERT_FALSE(u.has_value()) << u->str();
    EXPECT_EQ(u.error().message(), c.message);
    EXPECT_EQ(u.error().kind(), ErrorKind::parse);
  }
  // The base itself is valid; only the join fails, because an opaque path gives "x" nothing to
  // resolve against.
  auto mail = Url::parse("mailto:a@b.example");
  ASSERT_TRUE(mail.has_value());
  auto r = mail->join("x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "relative URL with a cannot-be-a-base base");
}

using text::repeat;

// A host that needs IDNA and is longer than a DNS name can be (253 bytes, a final dot aside) is
// refused before IDNA; ASCII hosts keep the standard's answer at any length.
TEST(Url, LongHostsThatNeedIdna) {
  const std::string label = "\xe4\xbe\x8b.";  // U+4F8B and a dot: 4 bytes
  struct Case {
    const char* name;
    std::string host;
    bool parses;
  };
  // The limit applies to the host as given, not to its punycode form: 63 * 4 + 1 = 253 bytes pass
  // although they encode to 63 * 8 + 1 = 505. The percent-encoded row is too long even when
  // decoded, 70 * 4 + 3 = 283, and the punycode row has 40 * 8 + 3 = 323.
  const Case cases[] = {
      {"253 bytes", repeat(label, 63) + "a", true},
      {"253 bytes and a final dot", repeat(label, 63) + "a.", true},
      {"254 bytes", repeat(label, 63) + "ab", false},
      {"many labels", repeat(label, 1000) + "com", false},
      {"percent-encoded", repeat("%E4%BE%8B.", 70) + "com", false},
      {"punycode labels", repeat("xn--fsq.", 40) + "com", false},
      {"ASCII labels", repeat("a.", 200) + "com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = Url::parse("https://" + c.host + "/x");
    ASSERT_EQ(u.has_value(), c.parses) << (u ? u->str() : u.error().message());
    if (!c.parses) {
      EXPECT_EQ(u.error().message(), "invalid international domain name");
    }
  }
  // At 403 bytes an ASCII host is still lower-cased, not just let through.
  auto ascii = Url::parse("https://" + repeat("A.", 200) + "com/");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(ascii->host(), repeat("a.", 200) + "com");
  auto idn = Url::parse("https://" + repeat(label, 63) + "a/");
  ASSERT_TRUE(idn.has_value());
  EXPECT_TRUE(idn->host()->starts_with("xn--fsq.xn--fsq."));
}

TEST(Url, HostDomainAndPortViews) {
  struct Case {
    const char* input;
    std::optional<std::string_view> host;
    std::optional<std::string_view> domain;
    bool ip;
    std::optional<uint16_t> port;
    std::optional<uint16_t> port_or_default;
  };
  // An explicit default port is dropped, so http with :80 has no port() but a known default of 80.
  // Hosts of a scheme like foo keep their case and have no default port. An IP address is a host
  // but not a domain, and IPv6 keeps its brackets. For file URLs, localhost counts as no host.
  const Case cases[] = {
      {"https://WWW.Example.com/", "www.example.com", "www.example.com", false, std::nullopt, 443},
      {"http://example.com:8080/", "example.com", "example.com", false, 8080, 8080},
      {"ws://example.com/", "example.com", "example.com", false, std::nullopt, 80},
      {"ftp://example.com/", "example.com", "example.com", false, std::nullopt, 21},
      {"http://10.0.0.1:80/", "10.0.0.1", std::nullopt, true, std::nullopt, 80},
      {"http://[::1]:81/", "[::1]", std::nullopt, true, 81, 81},
      {"foo://Host.Example:5/", "Host.Example", "Host.Example", false, 5, 5},
      {"foo://host/", "host", "host", false, std::nullopt, std::nullopt},
      {"file:///tmp/x", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
      {"file://LocalHost/tmp/x", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
      {"file://server/share", "server", "server", false, std::nullopt, std::nullopt},
      {"foo:///x", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
      {"mailto:a@b.example", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = Url::parse(c.input);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->host(), c.host);
    EXPECT_EQ(u->domain(), c.domain);
    EXPECT_EQ(u->host_is_ip(), c.ip);
    EXPECT_EQ(u->port(), c.port);
    EXPECT_EQ(u->port_or_known_default(), c.port_or_default);
  }
}

TEST(Url, PathSegmentsAndOpaquePaths) {
  // Segments stay percent-encoded, and the leading slash adds no empty segment in front.
  auto pdf = Url::parse("https://example.com/reports/Annual%20Report.pdf?x=1#p2");
  ASSERT_TRUE(pdf.has_value());
  auto segments = pdf->path_segments();
  ASSERT_TRUE(segments.has_value());
  EXPECT_EQ(*segments, (std::vector<std::string_view>{"reports", "Annual%20Report.pdf"}));
  EXPECT_FALSE(pdf->has_opaque_path());

  // A trailing slash shows up as a last, empty segment, which sets /reports/ apart from /reports.
  auto dir = Url::parse("https://example.com/reports/");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->path_segments()->back(), "");

  auto mail = Url::parse("mailto:Someone@Example.com?subject=x");
  ASSERT_TRUE(mail.has_value());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_FALSE(mail->path_segments().has_value());
  EXPECT_EQ(mail->path(), "Someone@Example.com");
  EXPECT_EQ(mail->query(), "subject=x");
  EXPECT_FALSE(mail->is_special());
}

TEST(Url, OptionalPartsTellAbsentFromEmpty) {
  auto bare = Url::parse("http://example.com/p");
  auto marks = Url::parse("http://example.com/p?#");
  ASSERT_TRUE(bare.has_value() && marks.has_value());
  EXPECT_FALSE(bare->query().has_value());
  EXPECT_FALSE(bare->fragment().has_value());
  // An empty string here means the mark was present with nothing after it; str() needs that
  // difference to write "?#" back.
  EXPECT_EQ(marks->query(), "");
  EXPECT_EQ(marks->fragment(), "");
  EXPECT_EQ(marks->str(), "http://example.com/p?#");
}

TEST(Url, BadUtf8BecomesReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit that follows, so "\xffb" would
  // swallow the b. The stray 0xff and the cut-off 0xc3 each become one U+FFFD, encoded as
  // %EF%BF%BD.
  auto u = Url::parse(
      "http://example.com/a\xff"
      "b?\xc3");
  ASSERT_TRUE(u.has_value()) << u.error().message();
  EXPECT_EQ(u->str(), "http://example.com/a%EF%BF%BDb?%EF%BF%BD");
}

}  // namespace
}  // namespace vt::net
