/*
 * Checks the data behind the Actors page against the seeded reference library: the list, the
 * detail of one actor, the filter and the order of techniques. The fixture writes through one
 * database handle and gives the app another, so a test can change tables behind the app and then
 * see what a selection or a refresh keeps, clears or reports. The two tests at the end use no
 * fixture: one starts the app from a database path, the other works on rows built in memory.
 */
#include "viewer/core/ref_intel_ui.hpp"

#include "tests/support/test_db.hpp"
#include "tests/viewer/page_seeds.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/intents.hpp"
#include "viewer/core/startup.hpp"

#include <gtest/gtest.h>

namespace vt::viewer {
namespace {

// Reduces actors to their names in list order, so that one comparison checks both content and
// order.
std::vector<std::string> names(const std::vector<UiActor>& actors) {
  std::vector<std::string> out;
  for (const UiActor& a : actors) {
    out.push_back(a.canonical_name);
  }
  return out;
}

class ActorsTest : public testing::Test {
 protected:
  // Seeding comes before load_actors, which would otherwise find no tables. The list is put into
  // the state by hand, so no selection, detail or message is set when a test starts.
  void SetUp() override {
    test::seed_actors(m_db.db());
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
    auto actors = load_actors(m_app.db);
    ASSERT_TRUE(actors) << actors.error().message();
    m_app.actors = *actors;
  }
  test::TestDb m_db;
  ViewerApp m_app;
};

TEST_F(ActorsTest, ListInNameOrderWithItsFields) {
  // COLLATE NOCASE folds ASCII letters only: É sorts after every ASCII name.
  EXPECT_EQ(names(m_app.actors), (std::vector<std::string>{"APT29", "Equation", "Lazarus Group",
                                                           "Sandworm Team", "\xC3\x89lan Vital"}));
  const UiActor& apt29 = m_app.actors[0];
  EXPECT_EQ(apt29.short_name, "Cozy Bear");
  // Blank text comes through untrimmed; the loader does not turn it into an absent value.
  EXPECT_EQ(apt29.last_seen, "   ");
  EXPECT_EQ(apt29.source_pack, "pack");
  // The seed names no created_at, so this value is supplied by the table.
  EXPECT_TRUE(apt29.created_at);
  EXPECT_FALSE(m_app.actors[1].active);
  EXPECT_EQ(m_app.actors[1].description, "");  // empty stays empty, NULL is absent
  EXPECT_FALSE(m_app.actors[1].short_name);
  EXPECT_TRUE(m_app.actors[2].active);  // stored as 2
  EXPECT_EQ(m_app.actors[2].short_name, "");
}

TEST_F(ActorsTest, ValuesOfTheWrongKindFailTheWholeList) {
  // The index in each message counts the selected columns from zero: canonical_name is 1,
  // short_name 2 and active 8. SQLite stores the text 'yes' even in an integer column, so the
  // mismatch only appears on reading.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE ref_actors SET active = 'yes' WHERE id = 3",
       "Invalid column type Text at index: 8, name: active"},
      {"UPDATE ref_actors SET short_name = CAST('x' AS BLOB) WHERE id = 5",
       "Invalid column type Blob at index: 2, name: short_name"},
      {"UPDATE ref_actors SET canonical_name = CAST('x' AS BLOB) WHERE id = 4",
       "Invalid column type Blob at index: 1, name: canonical_name"},
  };
  for (const auto& [sql, error] : cases) {
    SCOPED_TRACE(sql);
    // A fresh database for each case; in a shared one the bad row of an earlier case would still
    // be there and could decide the message.
    test::TestDb db;
    test::seed_actors(db.db());
    ASSERT_TRUE(db.db().exec(sql));
    auto actors = load_actors(db.db());
    ASSERT_FALSE(actors);
    EXPECT_EQ(actors.error().message(), error);
  }
}

TEST_F(ActorsTest, DetailListsInTheirOrder) {
  auto detail = load_actor_detail(m_app.db, 1);
  ASSERT_TRUE(detail) << detail.error().message();
  ASSERT_TRUE(*detail);
  const UiActorDetail& d = **detail;
  // The detail reads the actor again from the database, and it must equal the list entry field by
  // field.
  EXPECT_EQ(d.actor, m_app.actors[0]);
  // The seed inserts beta before Alpha, so plain insertion order would fail here.
  EXPECT_EQ(d.aliases, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // T9999 has no row in ref_techniques: the inner join leaves it out.
  ASSERT_EQ(d.techniques.size(), 3u);
  // Techniques come by id: T1059.001, T1105, T1566. Prevalence stays the text "10" and confidence
  // keeps its capitals, as stored.
  EXPECT_EQ(d.techniques[0], (UiActorTechnique{"T1059.001", "PowerShell", "Execution", std::nullopt, "10",
                                               "HIGH", "Seen in 2024."}));
  EXPECT_EQ(d.techniques[1].technique_id, "T1105");
  EXPECT_EQ(d.techniques[1].note, "");
  EXPECT_EQ(d.techniques[2].platform, "Windows");
  // Malware and sectors are sorted by name, not id: CozyCar with id 2 precedes MiniDuke with id 1.
  EXPECT_EQ(d.malware,
            (std::vector<UiActorMalware>{{2, "CozyCar", "backdoor", "High", "First used 2010."},
                                         {1, "MiniDuke", std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(d.sectors, (std::vector<UiActorSector>{{2, "Government", "High", std::nullopt},
                                                   {1, "Think tanks", std::nullopt, "Policy research"}}));

  // Actor 3 exists but has no linked rows, which gives a detail with empty lists. The check below
  // tests the Result first and then the optional inside it.
  auto bare = load_actor_detail(m_app.db, 3);
  ASSERT_TRUE(bare && *bare);
  EXPECT_TRUE((*bare)->aliases.empty() && (*bare)->techniques.empty() && (*bare)->malware.empty() &&
              (*bare)->sectors.empty());
  // An unknown id is not an error: the call succeeds and holds an empty optional. ChoosingAnActor
  // relies on this difference to tell "Actor not found" from a failed load.
  auto none = load_actor_detail(m_app.db, 42);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(ActorsTest, Filter) {
  struct Case {
    std::string filter;
    std::vector<std::string> shown;
  };
  // The filter is trimmed, then looked for anywhere in a field without regard to case. "  apt \t"
  // becomes "apt" and finds APT29 by name, but not Sandworm Team, where APT stands only in the
  // description. "russia" also finds Sandworm Team, whose origin is stored with blanks around it.
  const std::vector<Case> cases = {
      {"", {"APT29", "Equation", "Lazarus Group", "Sandworm Team", "\xC3\x89lan Vital"}},
      {"   ", {"APT29", "Equation", "Lazarus Group", "Sandworm Team", "\xC3\x89lan Vital"}},
      // Name, short name, origin and motivation only: not the alias APT-EQ, not a description.
      {"  apt \t", {"APT29"}},
      {"COZY", {"APT29"}},
      {"russia", {"APT29", "Sandworm Team"}},
      {"financial", {"Lazarus Group"}},
      {"\xC3\x89LAN", {"\xC3\x89lan Vital"}},  // full Unicode lower-casing of both sides
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    m_app.actor_filter = c.filter;
    std::vector<std::string> shown;
    for (const UiActor* a : filtered_actors(m_app)) {
      shown.push_back(a->canonical_name);
    }
    EXPECT_EQ(shown, c.shown) << "filter \"" << c.filter << "\"";
  }
  // Filtering only selects entries; the loaded list keeps its five actors.
  EXPECT_EQ(m_app.actors.size(), 5u);
}

TEST_F(ActorsTest, ChoosingAnActor) {
  apply_intent(m_app, intent::SelectActor{1});
  EXPECT_EQ(m_app.selected_actor_id, 1);
  ASSERT_TRUE(m_app.actor_detail);
  EXPECT_EQ(m_app.actor_detail->actor.canonical_name, "APT29");

  // Deleted after the list was loaded: the entry stays selected, the detail goes.
  ASSERT_TRUE(m_db.db().exec("DELETE FROM ref_actors WHERE id = 3"));
  apply_intent(m_app, intent::SelectActor{3});
  EXPECT_EQ(m_app.selected_actor_id, 3);
  EXPECT_FALSE(m_app.actor_detail);
  EXPECT_EQ(m_app.actor_message, "Actor not found");

  // A selection that succeeds clears the message of the one before.
  apply_intent(m_app, intent::SelectActor{1});
  EXPECT_FALSE(m_app.actor_message);
  ASSERT_TRUE(m_db.db().exec("DROP TABLE ref_actor_sectors"));
  // Choosing the actor already selected reads the database again. The detail is all or nothing:
  // one unreadable list drops it, although the other tables are still there.
  apply_intent(m_app, intent::SelectActor{1});
  EXPECT_EQ(m_app.selected_actor_id, 1);
  EXPECT_FALSE(m_app.actor_detail);
  EXPECT_EQ(m_app.actor_message, "Failed to load actor detail: no such table: ref_actor_sectors");
}

TEST_F(ActorsTest, RefreshOnTheActorsTab) {
  // The view is set first because this test covers what Refresh does while the Actors page is
  // shown.
  m_app.view = ViewMode::Actors;
  apply_intent(m_app, intent::SelectActor{1});
  ASSERT_TRUE(m_db.db().exec("INSERT INTO ref_actors(id, canonical_name) VALUES (6, 'Aardvark')"));
  apply_intent(m_app, intent::Refresh{});
  EXPECT_EQ(m_app.actors.size(), 6u);
  EXPECT_EQ(m_app.actors[0].canonical_name, "Aardvark");
  ASSERT_TRUE(m_app.actor_detail);

  // The detail cannot be read: the old one stays with a message.
  ASSERT_TRUE(m_db.db().exec("ALTER TABLE ref_actor_aliases RENAME TO aliases_away"));
  apply_intent(m_app, intent::Refresh{});
  // Unlike a fresh selection, which drops the detail on failure, a refresh keeps the old one on
  // screen.
  EXPECT_EQ(m_app.actor_message, "Failed to refresh selected actor: no such table: ref_actor_aliases");
  ASSERT_TRUE(m_app.actor_detail);
  EXPECT_EQ(m_app.selected_actor_id, 1);
  ASSERT_TRUE(m_db.db().exec("ALTER TABLE aliases_away RENAME TO ref_actor_aliases"));

  // The selected actor is gone: selection and detail clear without a message.
  ASSERT_TRUE(m_db.db().exec("DELETE FROM ref_actors WHERE id = 1"));
  // This refresh succeeds, so it also removes the message left by the failed one.
  apply_intent(m_app, intent::Refresh{});
  EXPECT_FALSE(m_app.actor_message);
  EXPECT_FALSE(m_app.selected_actor_id);
  EXPECT_FALSE(m_app.actor_detail);

  // The list cannot be read: everything stays as it was.
  apply_intent(m_app, intent::SelectActor{2});
  ASSERT_TRUE(m_db.db().exec("ALTER TABLE ref_actors RENAME TO actors_away"));
  apply_intent(m_app, intent::Refresh{});
  EXPECT_EQ(m_app.actor_message, "Failed to refresh actors: no such table: ref_actors");
  // Five again: the five seeded actors plus Aardvark, less the deleted APT29.
  EXPECT_EQ(m_app.actors.size(), 5u);
  EXPECT_EQ(m_app.selected_actor_id, 2);
  EXPECT_TRUE(m_app.actor_detail);
}

TEST(Actors, StartWithoutReferenceTablesGivesAnEmptyList) {
  test::TempDir dir;
  auto app = prepare_viewer_app(dir.file("ti.db"));
  ASSERT_TRUE(app) << app.error().message();
  // At start, missing reference tables mean an empty list and no message, whereas a refresh that
  // finds ref_actors gone reports it.
  EXPECT_TRUE(app->actors.empty());
  EXPECT_FALSE(app->actor_message);

  test::TestDb seeded;
  test::seed_actors(seeded.db());
  app = prepare_viewer_app(seeded.path());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->actors.size(), 5u);
}

TEST(Actors, TechniqueOrderAndLinks) {
  // Only the id and the prevalence matter for the order; the other fields are filler.
  auto t = [](std::string id, std::optional<std::string> prevalence) {
    return UiActorTechnique{std::move(id), "n", {}, {}, std::move(prevalence), {}, {}};
  };
  // Prevalence is compared as text, so "9" comes before "10" in descending order, and words come
  // before numbers because letters have higher byte values than digits. T3 and T7 both hold "9"
  // and must stay in that order, which needs a stable sort.
  const std::vector<UiActorTechnique> rows = {
      t("T1", "10"),  t("T2", std::nullopt), t("T3", "9"), t("T4", "medium"),
      t("T5", "low"), t("T6", "high"),       t("T7", "9"), t("T8", "")};
  std::vector<std::string> order;
  for (const UiActorTechnique* r : techniques_by_prevalence(rows)) {
    order.push_back(r->technique_id);
  }
  // Byte order, descending; ties keep their order; absent and empty count alike, last.
  EXPECT_EQ(order, (std::vector<std::string>{"T4", "T5", "T6", "T3", "T7", "T1", "T2", "T8"}));

  EXPECT_EQ(technique_page_url("https://attack.mitre.org", "T1566"),
            "https://attack.mitre.org/techniques/T1566/");
  // The dot of a sub-technique becomes a path separator: T1059.001 gives T1059/001.
  EXPECT_EQ(technique_page_url("https://attack.mitre.org", "T1059.001"),
            "https://attack.mitre.org/techniques/T1059/001/");
}

}  // namespace
}  // namespace vt::viewer
