/*
 * Checks how feeds are fetched, decoded, repaired and parsed, from whole documents served over
 * local HTTP down to short broken strings. The FeedFetch tests start a local server, request a
 * document through one shared client and let fetch_and_parse run the path from response to feed.
 * The FeedParse tests hand their bytes straight to parse_feed, so a failure there cannot come from
 * the transport. Both compare the format, titles, entries or errors they get with values written
 * in the test. A server is started before it is fetched from and has to stay alive until the fetch
 * has returned.
 */
#include "engine/net/feed.hpp"
#include "engine/net/feed_detail.hpp"
#include "engine/net/feed_fetch.hpp"
#include "tests/support/fixture_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/net/gzip.hpp"

#include <gtest/gtest.h>

namespace vt::net {
namespace {

// VT_SOURCE_DIR comes from the build as a string literal; the fixtures are read from the source
// tree, so an edited fixture takes effect without a rebuild.
std::string fixture(const std::string& name) {
  return test::read_text(std::string(VT_SOURCE_DIR) + "/tests/net/fixtures/" + name);
}

// Maps a missing time to "none", so that a comparison with an expected time fails with a readable
// text instead of dereferencing an empty optional.
std::string time_text(const std::optional<Timestamp>& t) {
  return t ? format_time_text(*t) : "none";
}

// Serves the fixture files under /f/<name> with the given content types.
class FeedServer {
 public:
  // The route is registered before the server starts, so a constructed FeedServer is ready for
  // requests.
  FeedServer() {
    m_fx.server().Get(R"(/f/(.+))", [](const httplib::Request& req, httplib::Response& res) {
      // The first capture group is the part after /f/, which is the name of the fixture file.
      std::string name = req.matches[1];
      // Names ending in neither .json nor .html, such as atom.xml and rss1.rdf, go out as
      // application/rss+xml. The Atom and RSS 1 tests thereby also show that the format is found
      // from the document and not from this header.
      std::string type = name.ends_with(".json")   ? "application/feed+json"
                         : name.ends_with(".html") ? "text/html; charset=utf-8"
                                                   : "application/rss+xml";
      res.set_content(fixture(name), type);
    });
    m_fx.start();
  }
  std::string url(const std::string& name) const { return m_fx.url("/f/" + name); }

 private:
  // Owned by value, so the server lives exactly as long as the FeedServer; a test keeps that
  // object in a local variable while it fetches.
  test::FixtureServer m_fx;
};

using test::gzip;

// The static local is created on the first call and then shared, so the tests in this file that
// fetch use one client and one user agent.
std::shared_ptr<HttpClient> client() {
  static auto c = *HttpClient::create({.user_agent = "vorne-test/1"});
  return c;
}

TEST(FeedFetch, Rss2) {
  FeedServer srv;
  auto feed = fetch_and_parse(*client(), srv.url("rss2.xml"));
  ASSERT_TRUE(feed) << format_error_report(feed.error());
  EXPECT_EQ(feed->format, FeedFormat::rss2);
  EXPECT_EQ(feed->title->content, "Threat Notes & News");
  // The indexing below depends on this count, which is why it is an ASSERT and not an EXPECT.
  ASSERT_EQ(feed->entries.size(), 3u);

  const FeedEntry& a = feed->entries[0];
  EXPECT_EQ(a.id, "notes-1001");
  // Markup in a title is kept in the content as it is, not stripped to plain text.
  EXPECT_EQ(a.title->content, "Loader spreads via <b>ISO</b> files");
  ASSERT_EQ(a.links.size(), 1u);
  EXPECT_EQ(a.links[0].href, "https://notes.example/2024/loader");
  EXPECT_EQ(a.summary->content, "<p>Short <b>summary</b>.</p>");
  EXPECT_EQ(a.content->body, "<p>Full text with 203.0.113.7.</p>");
  ASSERT_EQ(a.authors.size(), 1u);
  EXPECT_EQ(a.authors[0].name, "Ana Ruiz");
  EXPECT_EQ(time_text(a.published), "2024-03-05T13:30:00+00:00");
  // An absent update time stays empty; it is not filled from the published time.
  EXPECT_FALSE(a.updated);

  // A permalink guid without a <link> becomes the link.
  const FeedEntry& b = feed->entries[1];
  EXPECT_EQ(b.id, "https://notes.example/2024/second");
  ASSERT_EQ(b.links.size(), 1u);
  EXPECT_EQ(b.links[0].href, "https://notes.example/2024/second");
  // The author text is taken whole as the name: the address and the name in parentheses are not
  // split apart.
  EXPECT_EQ(b.authors[0].name, "desk@notes.example (Desk)");
  EXPECT_EQ(time_text(b.published), "2024-03-06T08:00:00+00:00");
  EXPECT_EQ(time_text(b.updated), "2024-03-07T09:15:30+00:00");

  const FeedEntry& c = feed->entries[2];
  // An entry without an id is still accepted. The id reads as an empty string, and the links do
  // not stand in for it, although this entry has two.
  EXPECT_EQ(c.id, "");
  ASSERT_EQ(c.links.size(), 2u);
  // A plain link carries no rel in RSS, while an enclosure is appended to the same list and told
  // apart by its rel.
  EXPECT_FALSE(c.links[0].rel);
  EXPECT_EQ(c.links[1].rel, "enclosure");
  EXPECT_EQ(c.links[1].media_type, "application/pdf");
  EXPECT_EQ(c.links[1].length, 12345u);
  EXPECT_FALSE(c.published);  // "not a date"
}

// The format must come out as rss1 although the server labels the document application/rss+xml.
TEST(FeedFetch, Rss1Rdf) {
  FeedServer srv;
  auto feed = fetch_and_parse(*client(), srv.url("rss1.rdf"));
  ASSERT_TRUE(feed) << format_error_report(feed.error());
  EXPECT_EQ(feed->format, FeedFormat::rss1);
  EXPECT_EQ(feed->title->content, "CERT Advisories");
  ASSERT_EQ(feed->entries.size(), 1u);
  const FeedEntry& e = feed->entries[0];
  // The id and the first link hold the same address here, so code that reads one must not assume
  // that the other is empty.
  EXPECT_EQ(e.id, "https://cert.example/adv/1");
  EXPECT_EQ(e.title->content, "Advisory 1");
  EXPECT_EQ(e.links.at(0).href, "https://cert.example/adv/1");
  EXPECT_EQ(e.summary->content, "Patch now.");
  EXPECT_EQ(e.authors.at(0).name, "CERT Team");
  EXPECT_EQ(time_text(e.published), "2024-02-01T08:00:00+00:00");
}

// Covers what Atom adds to the model: typed text, links with several attributes, several authors
// with addresses, and separate published and updated times.
TEST(FeedFetch, Atom) {
  FeedServer srv;
  auto feed = fetch_and_parse(*client(), srv.url("atom.xml"));
  ASSERT_TRUE(feed) << format_error_report(feed.error());
  EXPECT_EQ(feed->format, FeedFormat::atom);
  // The content holds literal angle brackets while its type says text/html, so a reader needs both
  // fields to treat the title rightly.
  EXPECT_EQ(feed->title->content, "Lab <Blog>");
  EXPECT_EQ(feed->title->content_type, "text/html");
  ASSERT_EQ(feed->entries.size(), 2u);

  const FeedEntry& a = feed->entries[0];
  EXPECT_EQ(a.id, "urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6a");
  EXPECT_EQ(a.title->content, "Campaign analysis");
  ASSERT_EQ(a.links.size(), 2u);
  // Links keep their order and are not sorted by rel, so the first link of an entry need not be
  // its alternate one.
  EXPECT_EQ(a.links[0].rel, "related");
  EXPECT_EQ(a.links[1].href, "https://lab.example/posts/campaign");
  EXPECT_EQ(a.links[1].rel, "alternate");  // the default rel
  EXPECT_EQ(a.links[1].media_type, "text/html");
  EXPECT_EQ(a.links[1].href_lang, "en");
  EXPECT_EQ(a.links[1].title, "Post");
  EXPECT_EQ(a.summary->content, "What we saw.");
  // Both the content and the body inside it are optional, so both are tested before the
  // dereference below.
  ASSERT_TRUE(a.content && a.content->body);
  EXPECT_EQ(*a.content->body, "<p>Body <b>text</b></p>");
  ASSERT_EQ(a.authors.size(), 2u);
  EXPECT_EQ(a.authors[0].name, "Kim Lee");
  EXPECT_EQ(a.authors[0].email, "kim@lab.example");
  EXPECT_EQ(a.authors[1].name, "Sam Roe");
  // Fractions of a second survive parsing and formatting; a time without a fraction is printed
  // without one, as the next line shows.
  EXPECT_EQ(time_text(a.published), "2024-04-01T13:30:00.250+00:00");
  EXPECT_EQ(time_text(a.updated), "2024-04-02T12:00:00+00:00");

  const FeedEntry& b = feed->entries[1];
  // An entry with no links is kept, so callers have to be ready for an empty list.
  EXPECT_TRUE(b.links.empty());
  EXPECT_EQ(b.content->body, "<p>Escaped</p>");
  EXPECT_EQ(b.content->content_type, "text/html");
  EXPECT_FALSE(b.published);
}

// JSON feeds fill the same entry model as the XML formats, including the rel of a link and both
// times.
TEST(FeedFetch, JsonFeed) {
  FeedServer srv;
  auto feed = fetch_and_parse(*client(), srv.url("feed.json"));
  ASSERT_TRUE(feed) << format_error_report(feed.error());
  EXPECT_EQ(feed->format, FeedFormat::json);
  EXPECT_EQ(feed->title->content, "JSON Intel");
  ASSERT_EQ(feed->entries.size(), 2u);
  const FeedEntry& a = feed->entries[0];
  EXPECT_EQ(a.id, "2347");
  EXPECT_EQ(a.title->content, "Ransomware update");
  ASSERT_EQ(a.links.size(), 2u);
  EXPECT_EQ(a.links[0].href, "https://json.example/p/2347");
  EXPECT_EQ(a.links[0].rel, "alternate");
  EXPECT_EQ(a.links[1].rel, "related");
  EXPECT_EQ(a.summary->content, "A summary.");
  EXPECT_EQ(a.content->body, "<p>HTML body</p>");
  EXPECT_EQ(a.authors.at(0).name, "Dee Park");
  EXPECT_EQ(time_text(a.published), "2024-05-10T07:00:00+00:00");
  EXPECT_EQ(time_text(a.updated), "2024-05-11T07:00:00+00:00");
  const FeedEntry& b = feed->entries[1];
  EXPECT_EQ(b.id, "42");
  EXPECT_EQ(b.content->body, "Plain body");
  // The content type tells a plain body from an HTML one; the body itself is not wrapped in
  // markup.
  EXPECT_EQ(b.content->content_type, "text/plain");
  EXPECT_EQ(b.authors.at(0).name, "Old Style");
}

// fetch_and_parse reports a document it cannot read under the fixed message "parse failed" and
// puts the reason in the cause. Code that shows just the outer message therefore loses the hint
// that the page was HTML.
TEST(FeedFetch, HtmlPageIsParseFailedWithCause) {
  FeedServer srv;
  auto feed = fetch_and_parse(*client(), srv.url("page.html"));
  ASSERT_FALSE(feed);
  EXPECT_EQ(feed.error().message(), "parse failed");
  // The cause is a pointer, so it is checked before it is dereferenced.
  ASSERT_NE(feed.error().cause(), nullptr);
  EXPECT_NE(feed.error().cause()->message().find("HTML"), std::string::npos)
      << feed.error().cause()->message();
}

// Sends the same kind of body with different encodings and headers, so that decompression runs
// before the charset is chosen, and both before the XML is parsed.
TEST(FeedFetch, BodiesAreDecodedOverTheWire) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    bool gzipped;
    std::string title;
  };
  // In the last case nothing but the header names a charset. The bytes FC and DF become ü and ß,
  // and 80 becomes the euro sign, which tells windows-1252 from strict Latin-1, where 80 is a
  // control character.
  const Case cases[] = {
      {"windows-1252 by declaration, gzip-encoded", fixture("cp1252.xml"), "application/rss+xml", true,
       "Caf\u00e9 \u201cnews\u201d"},
      {"UTF-8 BOM beats a Latin-1 header", fixture("bom.xml"), "text/xml; charset=ISO-8859-1", false,
       "\u00dcbersicht"},
      {"windows-1252 by header only",
       "<rss version=\"2.0\"><channel><title>Gr\xFC\xDF \x80</title></channel></rss>",
       "application/rss+xml; charset=windows-1252", false, "Gr\u00fc\u00df \u20ac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FixtureServer fx;
    // The handler holds c by reference. That works because fx is declared inside the loop body and
    // is destroyed before the loop moves to the next case.
    fx.server().Get("/feed", [&c](const httplib::Request&, httplib::Response& res) {
      if (c.gzipped) {
        // Setting the header compresses nothing by itself, so the body is passed through gzip
        // separately below; the two have to agree.
        res.set_header("Content-Encoding", "gzip");
      }
      res.set_content(c.gzipped ? gzip(c.body) : c.body, c.content_type.c_str());
    });
    fx.start();
    auto feed = fetch_and_parse(*client(), fx.url("/feed"));
    ASSERT_TRUE(feed) << format_error_report(feed.error());
    EXPECT_EQ(feed->title->content, c.title);
  }
}

TEST(FeedFetch, ErrorStatusAndUnreachableHost) {
  test::FixtureServer fx;
  fx.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 410; });
  fx.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  // The port is kept because the last step needs an address on which nothing listens any more.
  int port = fx.start();
  auto gone = fetch_and_parse(*client(), fx.url("/gone"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "HTTP status client error (410 Gone) for url (" + fx.url("/gone") + ")");
  // A status below 400 goes on to the parser.
  auto moved = fetch_and_parse(*client(), fx.url("/moved"));
  // The 304 response has no body, so the parser has nothing to read and the error is the parse
  // error rather than one about the status.
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "parse failed");
  // After the stop the same port refuses connections, which gives a transport error instead of a
  // status error.
  fx.stop();
  auto down = fetch_and_parse(*client(), fmt::format("http://127.0.0.1:{}/feed", port));
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(),
            fmt::format("error sending request for url (http://127.0.0.1:{}/feed)", port));
}

// Calls parse_feed directly; its optional second argument is the charset that an HTTP header would
// have named.
TEST(FeedParse, CharsetsAndBom) {
  auto cp = parse_feed(fixture("cp1252.xml"));
  ASSERT_TRUE(cp) << cp.error().message();
  EXPECT_EQ(cp->title->content, "Caf\u00e9 \u201cnews\u201d");
  EXPECT_EQ(cp->entries.at(0).title->content, "Price \u20ac5 \u2013 d\u00e9j\u00e0 vu");

  auto bom = parse_feed(fixture("bom.xml"));
  ASSERT_TRUE(bom) << bom.error().message();
  EXPECT_EQ(bom->title->content, "\u00dcbersicht");
  EXPECT_EQ(bom->entries.at(0).links.at(0).href, "https://bom.example/1");

  // No declaration: the Content-Type charset decides.
  std::string latin = "<rss version=\"2.0\"><channel><title>Gr\xFC\xDF</title></channel></rss>";
  // The bytes FC and DF are not valid UTF-8, so without the hint they could not come out as ü and
  // ß.
  auto hinted = parse_feed(latin, "windows-1252");
  ASSERT_TRUE(hinted);
  EXPECT_EQ(hinted->title->content, "Gr\u00fc\u00df");
  // Header and declaration disagree: the one that fits the bytes wins.
  std::string declared_1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + latin;
  // The hint says utf-8, but FC DF does not decode as UTF-8, so the declared windows-1252 is used.
  auto header_wrong = parse_feed(declared_1252, "utf-8");
  ASSERT_TRUE(header_wrong);
  EXPECT_EQ(header_wrong->title->content, "Gr\u00fc\u00df");
  std::string declared_utf8 =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><title>Gr\u00fc\u00df</title></channel></rss>";
  // This is the opposite conflict. The bytes are valid UTF-8, and reading them as Latin-1 would
  // also succeed but turn each two-byte letter into two wrong characters.
  auto header_latin = parse_feed(declared_utf8, "ISO-8859-1");
  ASSERT_TRUE(header_latin);
  EXPECT_EQ(header_latin->title->content, "Gr\u00fc\u00df");
  // Declared UTF-8 with a stray Latin-1 byte: the byte becomes U+FFFD, the rest survives.
  auto stray = parse_feed(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><title>a\xE9z</title>"
      "<item><title>kept</title></item></channel></rss>");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->title->content, "a\uFFFDz");
  EXPECT_EQ(stray->entries.at(0).title->content, "kept");
}

// Each case holds one common mistake that a strict XML parser would reject, and the feed must
// still parse with its first item intact.
TEST(FeedParse, MalformedFeedsFromTheWild) {
  struct Case {
    const char* name;
    std::string xml;
    std::string title;   // of the first item
    std::string author;  // of the first item, "" for none
  };
  // Known HTML entities become their characters, and a lone ampersand stays as text. An unknown
  // entity is dropped without a trace, so "x&bogus;y" reads as "xy". The undeclared dc prefix
  // still gives an author, and elements left open at the end of the input are closed there.
  const Case cases[] = {
      {"html entities",
       "<rss version=\"2.0\"><channel><item><title>a&nbsp;b &mdash; "
       "&copy;&hellip;</title></item></channel></rss>",
       "a\u00a0b \u2014 \u00a9\u2026", ""},
      {"bare ampersand",
       "<rss version=\"2.0\"><channel><item><title>AT&T & Co &#169; &#x41;</title></item></channel></rss>",
       "AT&T & Co \u00a9 A", ""},
      {"undeclared prefix",
       "<rss "
       "version=\"2.0\"><channel><item><title>t</title><dc:creator>Dee</dc:creator></item></channel></rss>",
       "t", "Dee"},
      {"blank lines before the declaration",
       "\n\n  <?xml version=\"1.0\"?><rss "
       "version=\"2.0\"><channel><item><title>t</title></item></channel></rss>",
       "t", ""},
      {"unclosed elements", "<rss version=\"2.0\"><channel><item><title>cut</title><description>no end",
       "cut", ""},
      {"unknown entity",
       "<rss version=\"2.0\"><channel><item><title>x&bogus;y</title></item></channel></rss>", "xy", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = parse_feed(c.xml);
    ASSERT_TRUE(feed) << feed.error().message();
    // Checked first because entries[0] on an empty vector would be undefined behaviour.
    ASSERT_FALSE(feed->entries.empty());
    EXPECT_EQ(feed->entries[0].title->content, c.title);
    // An empty expected author means that authors are not compared; it does not demand that there
    // are none.
    if (!c.author.empty()) {
      ASSERT_FALSE(feed->entries[0].authors.empty());
      EXPECT_EQ(feed->entries[0].authors[0].name, c.author);
    }
  }
}

// Broken markup inside one item must not swallow the items after it.
TEST(FeedParse, LaterEntriesSurviveBrokenMarkup) {
  // Puts the given markup inside the first item and appends two intact items. If the damage
  // spreads, "two" or "three" goes missing from the list of titles.
  auto rss = [](std::string first_item) {
    return "<rss version=\"2.0\"><channel><title>T</title><item>" + first_item +
           "</item><item><title>two</title></item><item><title>three</title></item></channel></rss>";
  };
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::string> titles;
    std::string summary;  // of the first item, "" to skip
  };
  // In the first case </p> closes the open img and br before p itself, so br ends up holding "b"
  // and the image. A "<" followed by a blank or a digit is text. The NUL case passes the length 19
  // (7 + 1 + 1 + 2 + 8), because a string built from the bare literal would stop at the NUL; the
  // expected title "one" shows the byte is dropped.
  const Case cases[] = {
      {"unclosed void tags in a description",
       rss("<title>one</title><description><p>a<br>b<img src=\"x.png\"></p></description>"),
       {"one", "two", "three"},
       "<p>a<br>b<img src=\"x.png\"/></br></p>"},
      {"unclosed paragraph",
       rss("<title>one</title><description><p>open</description>"),
       {"one", "two", "three"},
       "<p>open</p>"},
      {"stray end tag", rss("<title>one</b></title>"), {"one", "two", "three"}, ""},
      {"end tag of another case",
       rss("<title>one</title><description><P>x</p></description>"),
       {"one", "two", "three"},
       "<P>x</P>"},
      {"bare less-than", rss("<title>a < b <3</title>"), {"a < b <3", "two", "three"}, ""},
      {"NUL byte", rss(std::string("<title>o\0ne</title>", 19)), {"one", "two", "three"}, ""},
      {"greater-than inside an attribute",
       rss("<title>one</title><atom:link href=\"x?a>b\"/>"),
       {"one", "two", "three"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = parse_feed(c.xml);
    ASSERT_TRUE(feed) << feed.error().message();
    EXPECT_EQ(feed->title->content, "T");
    // The titles are collected and compared as one list, so a lost, extra or reordered entry shows
    // up in a single failure; "-" marks an entry without a title.
    std::vector<std::string> titles;
    for (const auto& e : feed->entries) {
      titles.push_back(e.title ? e.title->content : "-");
    }
    EXPECT_EQ(titles, c.titles);
    if (!c.summary.empty() && !feed->entries.empty()) {
      ASSERT_TRUE(feed->entries[0].summary);
      EXPECT_EQ(feed->entries[0].summary->content, c.summary);
    }
  }
  // Well-formed feeds pass the repair unchanged.
  for (const char* name : {"rss2.xml", "rss1.rdf", "atom.xml"}) {
    SCOPED_TRACE(name);
    std::string xml = fixture(name);
    // The comparison is byte for byte, so the repair may not even change white space or quoting in
    // a feed that needs none.
    EXPECT_EQ(detail::balance_tags(xml), xml);
  }
}

// Two attacks through the DOCTYPE: an entity that names a local file, and entities that expand
// into each other.
TEST(FeedParse, EntitiesNeverReachFilesOrMultiply) {
  auto xxe = parse_feed(
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<rss version=\"2.0\"><channel><title>[&x;]</title></channel></rss>");
  ASSERT_TRUE(xxe) << xxe.error().message();
  // The reference to the external entity expands to nothing, so just the brackets around it
  // remain.
  EXPECT_EQ(xxe->title->content, "[]");

  // Entity a is 15 characters long, and each entity from b to j repeats the one before it ten
  // times. Full expansion of j would be 15 * 10^9 characters.
  std::string lol = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"lollollollollol\">";
  char prev = 'a';
  // prev stays one letter behind e, so b refers to a, c to b, and so on up to j.
  for (char e = 'b'; e <= 'j'; ++e, ++prev) {
    lol += fmt::format("<!ENTITY {} \"&{};&{};&{};&{};&{};&{};&{};&{};&{};&{};\">", e, prev, prev, prev, prev,
                       prev, prev, prev, prev, prev, prev);
  }
  lol += "]><rss version=\"2.0\"><channel><title>&j;</title><item><title>i</title></item></channel></rss>";
  auto bomb = parse_feed(lol);
  // Either outcome passes: the parser may reject the document, or return a feed whose title has
  // stayed short. What must not happen is the expansion.
  if (bomb) {
    EXPECT_LT(bomb->title->content.size(), 1000u);
  }
}

// Input that is no feed must give an error of kind parse with a message, whether it is empty,
// text, JSON, HTML or XML. An rss root alone is not enough, since the last case lacks a channel.
TEST(FeedParse, NotAFeed) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"blank", "  \n "},
      {"plain text", "hello"},
      {"json without version", R"({"items": []})"},
      {"broken json", R"({"version": "https://jsonfeed.org/version/1")"},
      {"other xml", "<note><to>x</to></note>"},
      {"html without doctype", "<html><body>x</body></html>"},
      {"html5 doctype in lower case", "<!doctype html><p>x"},
      {"rss without channel", "<rss version=\"2.0\"></rss>"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto feed = parse_feed(body);
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().kind(), ErrorKind::parse);
    EXPECT_FALSE(feed.error().message().empty());
  }
}

}  // namespace
}  // namespace vt::net
