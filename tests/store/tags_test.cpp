#include "engine/store/tags.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

namespace vt {
namespace {

class TagsTest : public test::OneItemTest {};

TEST_F(TagsTest, LinksOnceAndAStoredTagKeepsItsKind) {
  auto first = store::link_item_tag(m_db.db(), m_item, "APT29", "actor");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*store::link_item_tag(m_db.db(), m_item, "APT29", "actor"));

  // The name decides: a second kind links the same tag and stores no other.
  const int64_t other = m_db.add_item("https://src.example/b");
  EXPECT_TRUE(*store::link_item_tag(m_db.db(), other, "APT29", "custom"));
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags"), 1);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags WHERE name = 'APT29' AND kind = 'actor'"), 1);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM item_tags"), 2);
}

}  // namespace
}  // namespace vt
