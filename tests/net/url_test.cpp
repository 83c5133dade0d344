#include "engine/net/url.hpp"

#include <gtest/gtest.h>

namespace vt::net {
namespace {

TEST(Url, ParsesBasicParts) {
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
