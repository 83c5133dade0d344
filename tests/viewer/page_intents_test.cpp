#include "viewer/core/intents.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/db_access.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::viewer {
namespace {

class PageIntentsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 60; ++i) {
      const int64_t id = m_db.add_item(fmt::format("https://src.example/{}", i));
      ASSERT_TRUE(
          m_db.db().exec(fmt::format("INSERT INTO iocs(item_id, type, value) VALUES ({0}, 'ip', "
                                     "'10.0.0.{0}'), ({0}, 'domain', 'd{0}.example')",
                                     id)));
    }
    ASSERT_TRUE(
        m_db.db().exec("UPDATE items SET bookmarked = 1, "
                       "first_seen_at = strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + id * 60, 'unixepoch')"));
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
    reload_items(m_app);
    reload_iocs(m_app);
  }
  test::TestDb m_db;
  ViewerApp m_app;
};

TEST_F(PageIntentsTest, RowLimitsReloadTheirList) {
  ASSERT_EQ(m_app.items.size(), 50u);
  ASSERT_EQ(m_app.iocs.size(), 100u);
  apply_intent(m_app, intent::SetItemLimit{100});
  EXPECT_EQ(m_app.item_limit, 100);
  EXPECT_EQ(m_app.items.size(), 60u);
  EXPECT_EQ(m_app.iocs.size(), 100u);  // the other list stays
  apply_intent(m_app, intent::SetIocLimit{250});
  EXPECT_EQ(m_app.ioc_limit, 250);
  EXPECT_EQ(m_app.iocs.size(), 120u);

  // A failed reload keeps the list and reports where the page shows it.
  ASSERT_TRUE(m_db.db().exec("UPDATE iocs SET value = x'00' WHERE id = 1"));
  apply_intent(m_app, intent::SetIocLimit{500});
  EXPECT_EQ(m_app.iocs.size(), 120u);
  EXPECT_EQ(m_app.ioc_message, "Invalid column type Blob at index: 1, name: value");
}

TEST_F(PageIntentsTest, BookmarksViewRefreshBackAndStar) {
  apply_intent(m_app, intent::ShowBookmarks{});
  ASSERT_EQ(m_app.bookmarks.size(), 50u);  // the newest within the items limit
  EXPECT_EQ(m_app.bookmarks[0].id, 60);
  EXPECT_EQ(m_app.bookmarks[49].id, 11);
  apply_intent(m_app, intent::ToggleBookmark{60});
  EXPECT_EQ(m_app.bookmarks.size(), 50u);  // the next one moves up
  EXPECT_EQ(m_app.bookmarks[0].id, 59);
  EXPECT_EQ(m_app.bookmarks[49].id, 10);
  EXPECT_FALSE(m_app.items[0].bookmarked);  // the item list is reloaded too
  ASSERT_TRUE(m_db.db().exec("UPDATE items SET bookmarked = 0 WHERE id > 10"));
  apply_intent(m_app, intent::RefreshBookmarks{});
  EXPECT_EQ(m_app.bookmarks.size(), 10u);
  m_app.view = ViewMode::IOCs;
  apply_intent(m_app, intent::CloseBookmarks{});
  EXPECT_FALSE(m_app.show_bookmarks);
  EXPECT_EQ(m_app.view, ViewMode::IOCs);  // back to the page of the current view
}

TEST_F(PageIntentsTest, FiltersKeywordsAndLinks) {
  apply_intents(m_app, {intent::SetIocFilter{" 10.0.0.1 "}, intent::SetSearchKeyword{"apt"}});
  EXPECT_EQ(m_app.ioc_filter, " 10.0.0.1 ");
  EXPECT_EQ(m_app.search_keyword, "apt");
  EXPECT_FALSE(m_app.search_active);  // typing alone does not search

  // A lookup link that cannot be opened says nothing; an item link reports on stderr.
  m_app.services.desktop.opener = "/nonexistent/opener";
  testing::internal::CaptureStderr();
  apply_intent(m_app, intent::OpenLookup{"https://vt.example/gui/ip-address/10.0.0.1"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(m_app.status);
}

}  // namespace
}  // namespace vt::viewer
