/*
 * Runs the schema batch on SQLite databases and checks the table set, the journal mode, cascading
 * deletes, lock waits and the reset. Rows are put in with plain SQL, and row counts taken
 * afterwards show which tables a delete or a reset reached. Some tests open a second connection to
 * the same database, to see what holds without running the batch there and how one connection's
 * lock affects another.
 */
#include "shared/schema.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace vt {
namespace {

// Collects the names in a set, so the order in which the tables were created does not affect the
// comparison. Indexes are left out by the type filter.
std::set<std::string> table_names(db::Database& db) {
  std::set<std::string> names;
  auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table'");
  while (*st->step()) {
    names.insert(st->get_text(0));
  }
  return names;
}

// The comparison with this set is exact, so a table added to the schema has to be added here too.
// An AUTOINCREMENT column would also break the match, because SQLite then creates a
// sqlite_sequence table.
const std::set<std::string> k_tables = {
    "items", "iocs", "tags", "item_tags", "artifacts", "twitter_checkpoints", "twitter_users",
    "item_techniques", "ioc_enrichment", "item_cves", "item_malware", "app_settings",
    "item_attack_flows", "item_observables", "item_behaviors"};

// The URL is pasted into the SQL text, so it must not contain a single quote. A failed ASSERT_TRUE
// leaves only this helper; the calling test carries on.
void insert_item(db::Database& db, const std::string& url) {
  ASSERT_TRUE(db.exec("INSERT INTO items(source, source_url, item_url) VALUES('s','f','" + url + "')"));
}

TEST(SchemaTest, BatchIsIdempotentAndUsesWal) {
  test::TestDb t;
  insert_item(t.db(), "https://a/1");
  // The insert above shows that the tables already exist, so this is a repeated run. It must
  // neither fail nor lose the row.
  ASSERT_TRUE(db::init_db(t.db()));
  EXPECT_EQ(table_names(t.db()), k_tables);
  EXPECT_EQ(t.scalar("SELECT count(*) FROM items"), 1);
  auto st = t.db().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->get_text(0), "wal");
}

TEST(SchemaTest, CascadeAndForeignKeysWithoutBatch) {
  test::TestDb t;
  insert_item(t.db(), "https://a/1");
  // The order matters: the tag is stored before the item_tags row that refers to it. The literal
  // ids of 1 rely on the item and the tag each being the first row of its table.
  std::vector<std::string> linked = {
      "INSERT INTO iocs(item_id, type, value) VALUES(1,'ip','1.2.3.4')",
      "INSERT INTO tags(name, kind) VALUES('APT1','actor')",
      "INSERT INTO item_tags(item_id, tag_id) VALUES(1,1)",
      "INSERT INTO artifacts(item_id, kind, content) VALUES(1,'yara','rule x {}')",
      "INSERT INTO item_techniques VALUES(1,'T1566','Phishing')",
      "INSERT INTO item_cves VALUES(1,'CVE-2024-0001')",
      "INSERT INTO item_malware VALUES(1,'Emotet')",
      "INSERT INTO item_attack_flows(item_id, flow_json, generated_at) VALUES(1,'[]','now')",
      "INSERT INTO item_observables(item_id, kind, value) VALUES(1,'process','a.exe')",
      "INSERT INTO item_behaviors(item_id, behavior_type, logsource_category, sigma_fields, confidence, evidence) "
      "VALUES(1,'b','process_creation','{}',0.5,'e')"};
  for (const auto& sql : linked) {
    ASSERT_TRUE(t.db().exec(sql)) << sql;
  }
  // A connection that never ran the batch still enforces foreign keys.
  db::Database other = t.open();
  auto fk = other.exec("INSERT INTO iocs(item_id, type, value) VALUES(99,'ip','9.9.9.9')");
  ASSERT_FALSE(fk);
  EXPECT_TRUE(db::is_constraint_error(fk.error()));
  EXPECT_NE(fk.error().message().find("FOREIGN KEY"), std::string::npos);

  // SQLite switches foreign keys on per connection, so the delete also goes through the connection
  // that never ran the batch, to show that the cascade works there.
  ASSERT_TRUE(other.exec("DELETE FROM items WHERE id = 1"));
  for (const char* table : {"iocs", "item_tags", "artifacts", "item_techniques", "item_cves", "item_malware",
                            "item_attack_flows", "item_observables", "item_behaviors"}) {
    EXPECT_EQ(t.scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  // Only the link in item_tags goes with the item; the tag itself stays, since other items may use
  // it.
  EXPECT_EQ(t.scalar("SELECT count(*) FROM tags"), 1);
}

TEST(SchemaTest, LockedFileFailsAfterBusyTimeout) {
  test::TestDb t;
  db::Database holder = t.open();
  // BEGIN IMMEDIATE takes the write lock at once, and the transaction is left open so that the
  // lock lasts until the ROLLBACK at the end.
  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE; INSERT INTO tags(name, kind) VALUES('x','custom');"));
  db::Database writer = t.open();
  auto start = std::chrono::steady_clock::now();
  auto r = writer.exec("INSERT INTO tags(name, kind) VALUES('y','custom')");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "database is locked");
  // The write has to wait before it gives up, so this test takes at least 4.5 seconds. A steady
  // clock keeps system time changes out of the measurement.
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  ASSERT_TRUE(holder.exec("ROLLBACK"));
}

TEST(SchemaTest, ResetEmptiesItemStoreAndKeepsTheRest) {
  test::TestDb t;
  insert_item(t.db(), "https://a/1");
  insert_item(t.db(), "https://a/2");
  // All eight statements go through one exec call. The app_settings row comes last, so its count
  // of 1 further down also shows that exec ran the whole string. The linked rows hang on item 2.
  ASSERT_TRUE(t.db().exec(
      "INSERT INTO iocs(item_id, type, value) VALUES(2,'ip','1.2.3.4');"
      "INSERT INTO tags(name, kind) VALUES('APT1','actor');"
      "INSERT INTO item_tags VALUES(2,1);"
      "INSERT INTO item_cves VALUES(2,'CVE-1');"
      "INSERT INTO twitter_checkpoints(label, since_id) VALUES('twitter:@x','5');"
      "INSERT INTO twitter_users(username, user_id) VALUES('x','5');"
      "INSERT INTO ioc_enrichment(ioc, ioc_type) VALUES('1.2.3.4','ip');"
      "INSERT INTO app_settings VALUES('theme','dark');"));
  ASSERT_TRUE(db::reset_db(t.db()));
  // The batch runs after the reset, so the item tables must be there for the counts below, and the
  // rows kept by the reset must survive it.
  ASSERT_TRUE(db::init_db(t.db()));
  for (const char* table : {"items", "iocs", "item_tags", "item_cves"}) {
    EXPECT_EQ(t.scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  for (const char* table : {"tags", "twitter_checkpoints", "twitter_users", "ioc_enrichment", "app_settings"}) {
    EXPECT_EQ(t.scalar(std::string("SELECT count(*) FROM ") + table), 1) << table;
  }
  // Ids 1 and 2 were in use before the reset, so an id of 1 here shows that the numbering starts
  // again.
  insert_item(t.db(), "https://a/3");
  EXPECT_EQ(t.scalar("SELECT id FROM items"), 1);
}

TEST(SchemaTest, LinkTableBatchRuns) {
  test::TestDb t;
  ASSERT_TRUE(t.db().exec(db::k_link_table_schema));
}

}  // namespace
}  // namespace vt
