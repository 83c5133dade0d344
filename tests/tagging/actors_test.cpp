/*
 * Checks that actor names in a text are found as whole words and stored as tags on an item. The
 * plain test asks only the shared matcher set; the ActorTagTest cases run the tagging against a
 * fresh database with one item and read the linked tags back. Counts are compared through
 * value_or(99), so an error shows as a wrong number instead of passing for zero.
 */
#include "engine/tagging/actors.hpp"
#include "engine/tagging/tagging.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

namespace vt::tagging {
namespace {

using Names = std::vector<std::string>;

Names actors_named(std::string_view text) {
  Names names;
  for (size_t i : actor_matchers().find(text)) {
    names.push_back(actor_matchers().matchers()[i].term);
  }
  return names;
}

TEST(ActorNames, WholeNamesIgnoringCase) {
  // Expected names stand in the order of the matcher list, not of the text: "Carbanak (FIN7) and
  // Cozy Bear, a.k.a. APT29" gives APT29 first and Carbanak last. A name found twice is reported
  // once.
  const std::vector<std::pair<std::string, Names>> cases = {
      {"nothing to see", {}},
      {"cozy bear, later COZY BEAR", {"Cozy Bear"}},
      {"Cozy  Bear and CozyBear", {}},
      {"APT290 and FIN77", {}},
      {"APT29's loader", {"APT29"}},
      {"Carbanak (FIN7) and Cozy Bear, a.k.a. APT29", {"APT29", "Cozy Bear", "FIN7", "Carbanak"}},
      {"MIDNIGHT BLIZZARD / fancy bear / lazarus / kimsuky / apt28",
       {"Midnight Blizzard", "APT28", "Fancy Bear", "Lazarus", "Kimsuky"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(actors_named(text), expected);
  }
}

class ActorTagTest : public test::OneItemTest {
 protected:
  Names tags_of(int64_t item) {
    Names names;
    auto st = m_db.db().prepare(
        "SELECT t.name || ':' || t.kind FROM tags t JOIN item_tags it ON it.tag_id = t.id "
        "WHERE it.item_id = ?1 ORDER BY t.name");
    EXPECT_TRUE(st);
    st->bind(1, item);
    while (true) {
      auto row = st->step();
      if (!row || !*row) {
        break;
      }
      names.push_back(st->get_text(0));
    }
    return names;
  }
};

TEST_F(ActorTagTest, LinksEachNamedActorOnce) {
  auto first = tag_item_actors(m_db.db(), m_item, "APT29, also tracked as Cozy Bear, and Lazarus");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 3u);
  EXPECT_EQ(tags_of(m_item), (Names{"APT29:actor", "Cozy Bear:actor", "Lazarus:actor"}));
  // The result counts new links, so a name already linked to this item adds 0.
  EXPECT_EQ(tag_item_actors(m_db.db(), m_item, "APT29 again").value_or(99), 0u);
  EXPECT_EQ(tag_item_actors(m_db.db(), m_item, "no actor here").value_or(99), 0u);

  // A later item reuses the tag.
  const int64_t other = m_db.add_item("https://src.example/b");
  EXPECT_EQ(tag_item_actors(m_db.db(), other, "LAZARUS").value_or(99), 1u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags WHERE name='Lazarus'"), 1);
}

TEST_F(ActorTagTest, AHandMadeTagOfTheSameNameIsLinked) {
  ASSERT_TRUE(m_db.db().exec("INSERT INTO tags(name, kind) VALUES ('APT29', 'custom')"));
  auto r = tag_item_actors(m_db.db(), m_item, "APT29 and Kimsuky");
  ASSERT_TRUE(r) << r.error().message();
  // The name alone decides, so the existing tag is reused with its own kind; its new link counts
  // beside Kimsuky's, 1 + 1 = 2.
  EXPECT_EQ(*r, 2u);
  EXPECT_EQ(tags_of(m_item), (Names{"APT29:custom", "Kimsuky:actor"}));
}

TEST_F(ActorTagTest, TheFirstErrorEndsTaggingAndKeepsWhatWasWritten) {
  // No such item: the link breaks the foreign key; the tag made just before stays.
  auto r = tag_item_actors(m_db.db(), m_item + 100, "APT29 and Lazarus");
  ASSERT_FALSE(r);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags WHERE name='APT29' AND kind='actor'"), 1);
  // Lazarus comes after APT29, so its absence shows that nothing is tried past the first error.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM tags WHERE name='Lazarus'"), 0);
}

}  // namespace
}  // namespace vt::tagging
