// RSS documents that put their elements in a namespace of their own.
#include "engine/net/feed.hpp"

#include <gtest/gtest.h>

namespace vt::net {
namespace {

// Returns a document with two items, where p goes in front of each element name, colon included:
// "r:" gives <r:rss>, <r:channel> and so on, and the empty default leaves the names bare.
// root_attrs is pasted into the root tag as it stands, so it has to carry the version and, when p
// is set, the declaration of that prefix. The second item has just a title and a link.
std::string rss_doc(const std::string& root_attrs, const std::string& p = "") {
  const std::string item = "<" + p + "item><" + p + "title>First</" + p + "title><" + p +
                           "link>https://news.example/1</" + p + "link><" + p + "guid>id-1</" + p + "guid><" +
                           p + "description>Short &amp; plain</" + p + "description><" + p +
                           "pubDate>Tue, 05 Mar 2024 13:30:00 GMT</" + p + "pubDate></" + p + "item>";
  return "<?xml version=\"1.0\"?><" + p + "rss " + root_attrs + "><" + p + "channel><" + p + "title>News</" +
         p + "title><" + p + "link>https://news.example/</" + p + "link>" + item + "<" + p + "item><" + p +
         "title>Second</" + p + "title><" + p + "link>https://news.example/2</" + p + "link></" + p +
         "item></" + p + "channel></" + p + "rss>";
}

TEST(FeedNamespaces, RssInItsOwnNamespaceReadsAsRss) {
  struct Case {
    const char* name;
    std::string xml;
    FeedFormat format;
  };
  const Case cases[] = {
      {"2.0, userland namespace", rss_doc(R"(version="2.0" xmlns="http://backend.userland.com/rss")"),
       FeedFormat::rss2},
      {"0.91, userland namespace", rss_doc(R"(version="0.91" xmlns="http://backend.userland.com/rss")"),
       FeedFormat::rss0},
      {"0.92, userland namespace", rss_doc(R"(version="0.92" xmlns="http://backend.userland.com/rss")"),
       FeedFormat::rss0},
      {"2.0, specification address as namespace",
       rss_doc(R"(version="2.0" xmlns="http://blogs.law.harvard.edu/tech/rss")"), FeedFormat::rss2},
      {"namespace with a prefix", rss_doc(R"(version="2.0" xmlns:r="http://backend.userland.com/rss")", "r:"),
       FeedFormat::rss2},
      {"no namespace", rss_doc(R"(version="2.0")"), FeedFormat::rss2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = parse_feed(c.xml);
    // ASSERT_TRUE leaves the whole test on failure, so the dereferences below are not reached
    // without a feed, and the remaining cases are then not run.
    ASSERT_TRUE(feed) << feed.error().message();
    EXPECT_EQ(feed->format, c.format);
    ASSERT_TRUE(feed->title);
    EXPECT_EQ(feed->title->content, "News");
    ASSERT_EQ(feed->entries.size(), 2u);
    const FeedEntry& first = feed->entries[0];
    EXPECT_EQ(first.title->content, "First");
    EXPECT_EQ(first.id, "id-1");
    // The guid supplies the id but adds no second link beside the <link> element.
    ASSERT_EQ(first.links.size(), 1u);
    EXPECT_EQ(first.links[0].href, "https://news.example/1");
    ASSERT_TRUE(first.summary);
    EXPECT_EQ(first.summary->content, "Short & plain");
    ASSERT_TRUE(first.published);
    EXPECT_EQ(format_time_text(*first.published), "2024-03-05T13:30:00+00:00");
    EXPECT_EQ(feed->entries[1].title->content, "Second");
  }
}

// The other vocabularies of such a feed keep their meaning, and markup written inside a
// description in the feed's namespace stays markup.
TEST(FeedNamespaces, ModulesAndMarkupInsideANamespacedRss) {
  // The <p> in the description has no prefix and so inherits the default namespace of the root,
  // just as <title> and <item> do.
  auto feed = parse_feed(
      R"(<rss version="2.0" xmlns="http://backend.userland.com/rss" xmlns:dc="http://purl.org/dc/elements/1.1/")"
      R"( xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:atom="http://www.w3.org/2005/Atom">)"
      R"(<channel><title>T</title><item><title>x</title><dc:creator>Dee</dc:creator>)"
      R"(<atom:link href="https://news.example/a" rel="alternate"/><description><p>one</p></description>)"
      R"(<content:encoded><![CDATA[<p>full</p>]]></content:encoded><dc:date>2024-03-05T10:00:00Z</dc:date>)"
      R"(</item></channel></rss>)");
  ASSERT_TRUE(feed) << feed.error().message();
  ASSERT_EQ(feed->entries.size(), 1u);
  const FeedEntry& e = feed->entries[0];
  ASSERT_EQ(e.authors.size(), 1u);
  EXPECT_EQ(e.authors[0].name, "Dee");
  ASSERT_EQ(e.links.size(), 1u);
  // The item has no plain <link>, so its one link has to come from atom:link.
  EXPECT_EQ(e.links[0].href, "https://news.example/a");
  // The markup is written back without an xmlns attribute for the namespace it inherited.
  EXPECT_EQ(e.summary->content, "<p>one</p>");
  EXPECT_EQ(e.content->body, "<p>full</p>");
  // With no pubDate in the item, dc:date supplies the published time.
  EXPECT_EQ(format_time_text(*e.published), "2024-03-05T10:00:00+00:00");
}

// Only an rss root makes its namespace RSS's: other documents in unknown namespaces stay
// unknown.
TEST(FeedNamespaces, OtherRootsInUnknownNamespacesAreNoFeeds) {
  // The first root is named like Atom's but sits in a foreign namespace; the second uses the
  // namespace accepted above, but on a channel instead of an rss root.
  for (const char* xml : {R"(<feed xmlns="http://example.org/not-atom"><entry/></feed>)",
                          R"(<channel xmlns="http://backend.userland.com/rss"><item/></channel>)"}) {
    SCOPED_TRACE(xml);
    auto feed = parse_feed(xml);
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().kind(), ErrorKind::parse);
  }
}

}  // namespace
}  // namespace vt::net
