// The repair pass before the XML parser bounds what a start tag may carry: the parser compares
// every attribute with those before it and looks names up through every namespace declaration
// in scope, so one hostile tag would cost its size squared.
#include "engine/net/feed.hpp"
#include "engine/net/feed_detail.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vt::net {
namespace {

// ` a0="v0" a1="v1" ...` for attributes [from, to).
std::string attrs(size_t from, size_t to, const char* name = "a") {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    out += fmt::format(" {}{}=\"v{}\"", name, i, i);
  }
  return out;
}

std::string namespaces(size_t level, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += fmt::format(" xmlns:p{}_{}=\"urn:p{}\"", level, i, i);
  }
  return out;
}

TEST(FeedRepair, StartTagsKeepAtMost64Attributes) {
  struct Case {
    const char* name;
    std::string xml;
    std::string repaired;
  };
  std::string repeated_in;
  std::string repeated_out;
  for (int i = 0; i < 100; ++i) {
    repeated_in += " a=\"1\"";
    repeated_out += i < 64 ? " a=\"1\"" : "";
  }
  const std::string quoted = " q='x > y' r=\"a b\" s=plain t";
  const Case cases[] = {
      {"64 attributes", "<item" + attrs(0, 64) + "></item>", "<item" + attrs(0, 64) + "></item>"},
      {"100 attributes", "<item" + attrs(0, 100) + "><t/></item>", "<item" + attrs(0, 64) + "><t/></item>"},
      {"self-closing tag", "<link" + attrs(0, 100) + "/><x/>", "<link" + attrs(0, 64) + "/><x/>"},
      {"white space before the end", "<link" + attrs(0, 70) + " \n/>", "<link" + attrs(0, 64) + "/>"},
      {"one attribute repeated", "<item" + repeated_in + ">", "<item" + repeated_out + ">"},
      {"quoted values with > and blanks, bare names", "<i" + quoted + attrs(0, 70) + ">",
       "<i" + quoted + attrs(0, 60) + ">"},
      {"unterminated tag at the end", "<item" + attrs(0, 100), "<item" + attrs(0, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::balance_tags(c.xml), c.repaired);
  }
}

TEST(FeedRepair, NamespaceDeclarationsInScopeAreBounded) {
  // Four levels of 60 declarations leave room for 16 on the fifth, which keeps its other
  // attributes.
  std::string deep;
  std::string deep_repaired;
  for (size_t level = 0; level < 5; ++level) {
    deep += "<e" + namespaces(level, 60) + attrs(0, 2) + ">";
    deep_repaired += "<e" + (level < 4 ? namespaces(level, 60) : namespaces(level, 16)) + attrs(0, 2) + ">";
  }
  EXPECT_EQ(detail::balance_tags(deep + "x"), deep_repaired + "x");

  // Declarations of a closed element leave the scope.
  std::string siblings = "<root>";
  for (size_t level = 0; level < 10; ++level) {
    siblings += "<e" + namespaces(level, 60) + "/><f" + namespaces(level, 60) + "></f>";
  }
  siblings += "</root>";
  EXPECT_EQ(detail::balance_tags(siblings), siblings);
}

TEST(FeedRepair, FeedsWithHostileStartTagsStillParse) {
  const std::string xml = "<rss version=\"2.0\"" + namespaces(0, 300) + "><channel" + attrs(0, 5000) +
                          "><title>T</title><item" + attrs(0, 5000) +
                          "><title>one</title><atom:link href=\"h1\"" + attrs(0, 5000, "x") +
                          "/></item><item><title>two</title></item></channel></rss>";
  auto feed = parse_feed(xml);
  ASSERT_TRUE(feed) << feed.error().message();
  EXPECT_EQ(feed->title->content, "T");
  ASSERT_EQ(feed->entries.size(), 2u);
  EXPECT_EQ(feed->entries[0].title->content, "one");
  EXPECT_EQ(feed->entries[1].title->content, "two");
}

}  // namespace
}  // namespace vt::net
