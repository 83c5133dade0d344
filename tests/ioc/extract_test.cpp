/*
 * Checks how indicators are found in free text: defanged forms are restored, then addresses,
 * hashes and URLs are picked out and filtered, and the result is stored for an item. The helpers
 * for address parsing, URL cleaning and noise are tested directly and again through the full
 * search, which shows that the search applies them. Storing is tested against a database,
 * including a missing item, a rollback and a locked file.
 */
#include "engine/ioc/extract.hpp"
#include "engine/store/items.hpp"
#include "shared/time.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::ioc {
namespace {

// Runs the whole search and keeps one type, in the order found and with repeats, so the tests can
// see duplicates.
std::vector<std::string> values_of(std::string_view text, IocType type) {
  std::vector<std::string> out;
  for (const FoundIoc& f : find_iocs(text)) {
    if (f.type == type) {
      out.push_back(f.value);
    }
  }
  return out;
}

TEST(RefangFreeTextTest, ReplacesTheFiveFormsCaseSensitively) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"hxxps://a[.]b(.)c[dot]d/x", "https://a.b.c.d/x"},
      {"hxxp://evil[.]example/", "http://evil.example/"},
      {"HXXPS://a[DOT]b hxxp:/x", "HXXPS://a[DOT]b hxxp:/x"},
      {"1[.]2(.)3[dot]4", "1.2.3.4"},
      {"a [.] b", "a . b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refang_free_text(c.in), c.out) << c.in;
  }
}

TEST(FindIocsTest, DefangedUrlIsFoundRefangedButNotInCapitals) {
  EXPECT_EQ(values_of("get hxxps://evil[.]example[.]com/payload now", IocType::url),
            std::vector<std::string>{"https://evil.example.com/payload"});
  EXPECT_TRUE(values_of("HXXPS://evil[.]example/payload", IocType::url).empty());
  // "[DOT]" stays, so the URL is found only as written (its host does not parse, so it is kept).
  EXPECT_EQ(values_of("hxxps://evil[DOT]example/payload", IocType::url),
            std::vector<std::string>{"https://evil[DOT]example/payload"});
}

// The type follows from the number of hex digits: 32, 40 or 64. One digit too many gives no match
// at all, and not a shorter hash cut from the longer run. Capitals are accepted.
TEST(FindIocsTest, HashesByLengthWithWordBoundaries) {
  const std::string md5 = "d41d8cd98f00b204e9800998ecf8427e";
  const std::string sha1 = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
  const std::string sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  struct Case {
    std::string text;
    std::vector<std::string> md5s, sha1s, sha256s;
  };
  const std::vector<Case> cases = {
      {md5 + " " + sha1 + " " + sha256, {md5}, {sha1}, {sha256}},
      {"(" + md5 + "), [" + sha256 + "].", {md5}, {}, {sha256}},
      {md5 + "0", {}, {}, {}},                       // 33 digits
      {sha1 + "a", {}, {}, {}},                      // 41 digits
      {sha256.substr(0, 63), {}, {}, {}},            // 63 digits
      {sha256 + "f", {}, {}, {}},                    // 65 digits
      {"x" + md5, {}, {}, {}},                       // word character before
      {md5 + "_", {}, {}, {}},                       // underscore is a word character
      {"é" + md5, {}, {}, {}},                       // so is a non-ASCII letter
      {md5 + "-" + md5, {md5, md5}, {}, {}},         // hyphen is not
      {"ab" + sha256.substr(2) + " " + sha256, {}, {}, {"ab" + sha256.substr(2), sha256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // All three types are checked for each text, so a long hash that also produced a shorter type
    // would fail.
    EXPECT_EQ(values_of(c.text, IocType::md5), c.md5s);
    EXPECT_EQ(values_of(c.text, IocType::sha1), c.sha1s);
    EXPECT_EQ(values_of(c.text, IocType::sha256), c.sha256s);
  }
  std::string upper = "D41D8CD98F00B204E9800998ECF8427E";
  // The same digest in capitals and in small letters gives two values, each as written; the search
  // does not unify case.
  EXPECT_EQ(values_of(upper + " " + md5, IocType::md5), (std::vector<std::string>{upper, md5}));
}

// Exactly four decimal parts from 0 to 255, without leading zeros, spaces or other characters
// around them. The last row begins with a non-ASCII digit, which must not be taken for a number.
TEST(ParseStrictIpv4Test, DottedQuadRules) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"1.2.3.4", true},         {"255.255.255.255", true}, {"0.0.0.0", true},   {"192.168.1.10", true},
      {"256.1.1.1", false},      {"1.2.3.04", false},       {"01.2.3.4", false}, {"192.168.001.1", false},
      {"1.2.3", false},          {"1.2.3.4.5", false},      {"1..2.3", false},   {"1.2.3.4 ", false},
      {"1.2.3.1000", false},     {"a.b.c.d", false},        {"", false},         {"1.2.3.", false},
      {"\xD9\xA3.2.3.4", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_strict_ipv4(c.text).has_value(), c.ok) << c.text;
  }
  // Fixes the order of the bytes: the first written part comes first. The range checks depend on
  // this.
  EXPECT_EQ(parse_strict_ipv4("10.20.30.40"), (std::array<uint8_t, 4>{10, 20, 30, 40}));
}

TEST(IsPublicIpv4Test, EveryReservedRangeAndItsNeighbours) {
  const std::vector<std::string> kept = {
      "1.2.3.4",       "8.8.8.8",       "1.0.0.0",       "9.255.255.255", "11.0.0.0",    "126.255.255.255",
      "128.0.0.0",     "172.15.0.1",    "172.32.0.1",    "192.167.255.255", "192.169.0.0", "169.253.0.1",
      "169.255.0.1",   "223.255.255.255", "100.63.0.1",  "100.128.0.1",   "192.0.3.5",   "192.0.1.1",
      "192.0.0.1",     "198.51.99.1",   "198.51.101.1",  "203.0.112.1",   "203.0.114.1", "198.17.0.1",
      "198.20.0.1",    "172.0.0.1",     "100.0.0.1",     "198.0.0.1",     "203.1.113.1",
  };
  // First and last addresses of the dropped ranges, or ones inside them. For 100.64 to 100.127
  // both ends appear, so a range that is too narrow fails.
  const std::vector<std::string> dropped = {
      "255.255.255.255", "0.0.0.0",         "0.1.2.3",      "10.0.0.1",       "10.255.255.255", "127.0.0.1",
      "127.255.0.1",     "172.16.0.1",      "172.31.255.255", "192.168.0.1",  "192.168.255.255", "169.254.0.1",
      "169.254.255.255", "224.0.0.1",       "239.255.255.255", "240.0.0.1",   "250.1.1.1",      "255.0.0.1",
      "100.64.0.1",      "100.127.0.1",     "192.0.2.5",    "198.51.100.7",   "203.0.113.9",    "198.18.0.1",
      "198.19.255.255",
  };
  for (const std::string& a : kept) {
    // The parse result is dereferenced unchecked, so each entry in both tables must be a strictly
    // valid address.
    EXPECT_TRUE(is_public_ipv4(*parse_strict_ipv4(a))) << a;
    // The same address also goes through the full search, which ties the range check to what is
    // finally reported.
    EXPECT_EQ(values_of("host " + a + " seen", IocType::ip), std::vector<std::string>{a});
  }
  for (const std::string& a : dropped) {
    EXPECT_FALSE(is_public_ipv4(*parse_strict_ipv4(a))) << a;
    EXPECT_TRUE(values_of("host " + a + " seen", IocType::ip).empty()) << a;
  }
}

TEST(FindIocsTest, IpPassKeepsOnlyStrictPublicMatches) {
  EXPECT_EQ(values_of("10.0.0.1 and 1.2.3.4", IocType::ip), std::vector<std::string>{"1.2.3.4"});
  EXPECT_TRUE(values_of("256.1.1.1 1.2.3.04 192.168.001.1", IocType::ip).empty());
  // Repeats are kept at this stage; they collapse only when the values are stored.
  EXPECT_EQ(values_of("1.2.3.4, 1.2.3.4; 1.2.3.4", IocType::ip).size(), 3u);
  // A letter before, or a letter or underscore after, means there is no word boundary, so none of
  // these is an address.
  EXPECT_TRUE(values_of("v1.2.3.4 1.2.3.4x 1.2.3.4_", IocType::ip).empty());
  // The pattern stops at the fourth part when a dot follows.
  EXPECT_EQ(values_of("1.2.3.4.5", IocType::ip), std::vector<std::string>{"1.2.3.4"});
  // Restoring the dots has to come before the address search, or this text would give nothing.
  EXPECT_EQ(values_of("8[.]8[.]8[.]8", IocType::ip), std::vector<std::string>{"8.8.8.8"});
}

// Characters are removed from the end one after another until one remains that does not close
// anything: "x)." loses the dot, then the bracket. No pairs are counted, so "(x)" loses its
// closing bracket as well. Text made only of such characters ends up empty.
TEST(CleanUrlMatchTest, StripsClosingPunctuationRepeatedly) {
  EXPECT_EQ(clean_url_match("https://a.example/x)."), "https://a.example/x");
  EXPECT_EQ(clean_url_match("https://a.example/x\"'>],.)"), "https://a.example/x");
  EXPECT_EQ(clean_url_match("https://a.example/(x)"), "https://a.example/(x");
  EXPECT_EQ(clean_url_match(" https://a.example/x "), "https://a.example/x");
  EXPECT_EQ(clean_url_match("..."), "");
}

TEST(IsNoiseUrlTest, EachNoiseRule) {
  struct Case {
    std::string url;
    bool noise;
  };
  const std::vector<Case> cases = {
      {"https://evil.example/payload.bin", false},
      {"https://evil.example/", true},                        // bare site
      {"https://evil.example", true},
      {"https://evil.example/?id=1", true},                   // bare site with a query
      {"https://evil.example/a/..", true},
      {"http://localhost/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.1/x", true},                               // the same host, as the URL rules read it
      {"http://127.0.0.2/x", false},
      {"http://0x7f.0.0.1/x", true},
      {"http://\xEF\xBD\x8Cocalhost/x", true},                   // full-width letter, mapped by IDNA
      {"http://LOCALHOST./x", false},                         // the trailing dot makes another host
      {"http://[::1]/", true},                                // bare site
      {"http://1.2.3.999/", false},                           // bad address: does not parse
      {"https://evil.example/a/../wp-content/x", true},       // dot segments resolved
      {"https://schema.org/Article", true},
      {"https://www.googletagmanager.com/gtm.js?id=1", true},
      {"https://static.cloudflareinsights.com/beacon.min", true},
      {"https://foo.disqus.com/count", true},
      {"https://learn.microsoft.com/en-us/windows/x", true},
      {"https://docs.microsoft.com/x", true},
      {"https://notschema.org/Article", false},               // no dot before the noise name
      {"https://schema.org.evil.example/x", false},
      {"https://evil.example/wp-content/uploads/a.bin", true},
      {"https://evil.example/WP-INCLUDES/x", true},
      {"https://evil.example/site/themes/x", true},
      {"https://evil.example/assets/x", true},
      {"https://evil.example/static/x", true},
      {"https://evil.example/images/x", true},
      {"https://evil.example/img/x", true},
      {"https://evil.example/fonts/x", true},
      {"https://evil.example/image/x", false},
      {"https://evil.example/a.PNG", true},
      {"https://evil.example/a.css", true},
      {"https://evil.example/a.js", true},
      {"https://evil.example/a.jpg", true},
      {"https://evil.example/a.jpeg", true},
      {"https://evil.example/a.gif", true},
      {"https://evil.example/a.svg", true},
      {"https://evil.example/a.webp", true},
      {"https://evil.example/a.woff", true},
      {"https://evil.example/a.woff2", true},
      {"https://evil.example/a.ttf", true},
      {"https://evil.example/a.ico", true},
      {"https://evil.example/a.map", true},
      {"https://evil.example/a.json", false},
      {"https://evil.example/a.js?v=1", true},                // the query plays no part
      {"https://evil.example/a.php?f=x.png", false},
      {"https://evil.example:99999/", false},                 // does not parse: kept as found
      {"http://192.168.1.1/admin", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_noise_url(c.url), c.noise) << c.url;
  }
}

TEST(FindIocsTest, UrlPassCleansAndFilters) {
  // The brackets and the final dot belong to the sentence and are removed, while the query stays.
  EXPECT_EQ(values_of("(see https://evil.example/dl?id=7).", IocType::url),
            std::vector<std::string>{"https://evil.example/dl?id=7"});
  // Parsing serves the filter only; the value is reported with its capitals as written.
  EXPECT_EQ(values_of("<a href=\"https://Evil.Example/Path\">", IocType::url),
            std::vector<std::string>{"https://Evil.Example/Path"});
  // The private ranges apply to the address search and not to hosts inside URLs, so this one is
  // kept.
  EXPECT_EQ(values_of("http://192.168.1.1/admin", IocType::url), std::vector<std::string>{"http://192.168.1.1/admin"});
  EXPECT_EQ(values_of("http://evil.example:99999/", IocType::url),
            std::vector<std::string>{"http://evil.example:99999/"});
  // One URL for each reason to drop: a bare site, a known service host and a scheme other than
  // http or https.
  EXPECT_TRUE(values_of("https://evil.example/ https://schema.org/x ftp://evil.example/x", IocType::url).empty());
}

TEST(FindIocsTest, PassOrderAndFreeTextTypesOnly) {
  const std::string md5 = "d41d8cd98f00b204e9800998ecf8427e";
  // The URL stands first and the address later in the text, but results come grouped by type:
  // addresses, then hashes, then URLs. The CVE number, the mail address and the bare domain are
  // not searched for in free text.
  auto found = find_iocs("https://evil.example/x " + md5 + " 1.2.3.4 CVE-2024-1234 a@b.example evil.example");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (FoundIoc{IocType::ip, "1.2.3.4"}));
  EXPECT_EQ(found[1], (FoundIoc{IocType::md5, md5}));
  EXPECT_EQ(found[2], (FoundIoc{IocType::url, "https://evil.example/x"}));
  EXPECT_TRUE(find_iocs("").empty());
}

// Adds nothing to the fixture with one item; it only gives these tests a name of their own.
class ExtractAndStoreTest : public test::OneItemTest {};

// The returned number counts matches, not rows: the address three times and the URL once make
// four, while two rows are stored. The internal address is filtered out before the count.
TEST_F(ExtractAndStoreTest, StoresEachFoundValueOnceAndCountsEveryMatch) {
  const std::string text = "C2 at 1.2.3.4, 1.2.3.4 and 1.2.3.4; drop hxxps://evil[.]example/x. Internal 10.0.0.1.";
  auto n = extract_and_store_iocs(m_db.db(), m_item, text, "2025-03-01T08:15:30+00:00");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 2);
  // Also checks that the caller's time goes into first_seen_at unchanged and that ingested_at is
  // left NULL.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='ip' AND value='1.2.3.4' "
                        "AND first_seen_at='2025-03-01T08:15:30+00:00' AND ingested_at IS NULL"),
            1);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='url' AND value='https://evil.example/x'"), 1);
  // A second run finds the same and adds nothing.
  EXPECT_EQ(*extract_and_store_iocs(m_db.db(), m_item, text, "later"), 4u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 2);
  // The existing rows keep their first time, although the second call passed another one.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE first_seen_at='later'"), 0);
}

TEST_F(ExtractAndStoreTest, EmptyTextWritesNothing) {
  EXPECT_EQ(*extract_and_store_iocs(m_db.db(), m_item, "", "t"), 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 0);
}

// Inserts for an item that does not exist break a constraint. That is tolerated: the call succeeds
// and returns all three matches, so a caller cannot take the number as proof that rows were
// written.
TEST_F(ExtractAndStoreTest, UnknownItemCountsMatchesAndWritesNothing) {
  auto n = extract_and_store_iocs(m_db.db(), m_item + 100, "1.2.3.4 8.8.8.8 https://evil.example/x", "t");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 0);
}

TEST_F(ExtractAndStoreTest, WritesInsideTheCallersTransaction) {
  {
    // The transaction is never committed, so leaving the block undoes it. Had the function
    // committed by itself, the row would still be there afterwards.
    auto tx = db::Transaction::begin(m_db.db());
    ASSERT_TRUE(tx);
    EXPECT_EQ(*extract_and_store_iocs(m_db.db(), m_item, "8.8.8.8", "t"), 1u);
  }  // rolled back
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 0);
}

// The counterpart to the tolerated constraint error: a locked database must reach the caller as a
// failure, or indicators would be lost without notice.
TEST_F(ExtractAndStoreTest, OtherDatabaseErrorsAreReturned) {
  // Another connection holds the write lock; the insert cannot wait it out.
  db::Database other = m_db.open();
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write.
  ASSERT_TRUE(other.exec("PRAGMA busy_timeout=0; BEGIN IMMEDIATE"));
  // With no waiting time the insert fails immediately; otherwise the test would sit through the
  // connection's timeout.
  ASSERT_TRUE(m_db.db().exec("PRAGMA busy_timeout=0"));
  auto n = extract_and_store_iocs(m_db.db(), m_item, "8.8.8.8", "t");
  ASSERT_FALSE(n);
  EXPECT_FALSE(db::is_constraint_error(n.error()));
  // Releases the write lock before the databases are closed.
  ASSERT_TRUE(other.exec("ROLLBACK"));
}

}  // namespace
}  // namespace vt::ioc
