/*
 * Tests run_item_chain, which takes an article already stored under its URL and runs the analyses
 * belonging to the given ChainForm. The tests store one fixed text with upsert_item, call the
 * chain directly without any network, and compare its result, its console lines and the rows it
 * wrote. SQLite triggers that abort inserts stand for failing analyses, so errors arise inside the
 * real store code. Together the tests fix which errors a form swallows, which it returns, and that
 * a rerun adds no rows.
 */
#include "engine/feeds/item_chain.hpp"
#include "engine/store/items.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::feeds {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

const std::string k_url = "https://a.test/post";
// One text with material for each analysis counted below: a rule, an actor, a CVE, a malware
// family, a file name and described behaviour. The expected counts depend on it, since it holds
// exactly one rule.
const std::string k_text =
    "Hunt with this rule:\n"
    "rule Demo_Loader {\n"
    "  strings:\n"
    "    $a = \"loader.dll\"\n"
    "  condition:\n"
    "    $a\n"
    "}\n"
    "APT29 exploited CVE-2024-3400 before dropping Emotet.\n"
    "The malware creates a scheduled task that runs every hour for persistence.\n"
    "A phishing email then ran PowerShell on the host.\n";

// With stored, the item exists; with missing, no row has the URL; with failing_rules, the item
// exists but inserts into artifacts are aborted.
enum class Setup { stored, missing, failing_rules };

struct Case {
  ChainForm form;
  Setup setup;
  bool ok;
  std::string out;
  std::string err;
};

TEST(IngestItemChain, LookupDetectionAndItsLinesPerForm) {
  const std::string no_rows = "Query returned no rows";
  // The forms fall into two groups. The two ingest forms treat a missing item or a failed rule
  // step as success, and print a line for the latter only; their wording differs, extraction
  // against extract. The other forms hand the error back and print nothing about it. On success
  // pdf is silent, while the two single forms share one line.
  const Case cases[] = {
      {ChainForm::ingest_all, Setup::stored, true, "[rules] item_id=1 added=1\n", ""},
      {ChainForm::ingest, Setup::stored, true, "[rules] item_id=1 added=1\n", ""},
      {ChainForm::single_feed, Setup::stored, true,
       "[ingest:url] extracted 1 detection artifacts for item_id=1\n", ""},
      {ChainForm::single_url, Setup::stored, true,
       "[ingest:url] extracted 1 detection artifacts for item_id=1\n", ""},
      {ChainForm::pdf, Setup::stored, true, "", ""},
      {ChainForm::ingest_all, Setup::missing, true, "", ""},
      {ChainForm::ingest, Setup::missing, true, "", ""},
      {ChainForm::single_feed, Setup::missing, false, "", ""},
      {ChainForm::single_url, Setup::missing, false, "", ""},
      {ChainForm::pdf, Setup::missing, false, "", ""},
      {ChainForm::ingest_all, Setup::failing_rules, true, "",
       "[rules] extraction failed item_id=1: no rules today\n"},
      {ChainForm::ingest, Setup::failing_rules, true, "",
       "[rules] extract failed item_id=1: no rules today\n"},
      {ChainForm::single_url, Setup::failing_rules, false, "", ""},
      {ChainForm::pdf, Setup::failing_rules, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(c.form) << " setup "
                                    << static_cast<int>(c.setup));
    // A new database per case makes the stored item number 1, which the expected lines contain.
    test::TestDb tdb;
    if (c.setup != Setup::missing) {
      ASSERT_TRUE(store::upsert_item(tdb.db(), "S", "https://a.test/", k_url, std::nullopt, std::nullopt,
                                     std::nullopt, utc_now(), k_text));
    }
    if (c.setup == Setup::failing_rules) {
      // RAISE(ABORT, ...) makes the insert fail with the given text, and that text must come back
      // at the end of the printed line.
      ASSERT_TRUE(
          tdb.db().exec("CREATE TRIGGER no_rules BEFORE INSERT ON artifacts BEGIN SELECT RAISE(ABORT, 'no "
                        "rules today'); END;"));
    }
    CaptureStdout();
    CaptureStderr();
    auto r = run_item_chain(tdb.db(), c.form, k_url, k_text, tdb.path());
    std::string out = GetCapturedStdout();
    std::string err = GetCapturedStderr();
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().message());
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    if (!r && c.setup == Setup::missing) {
      EXPECT_EQ(r.error().message(), no_rows);
    }
    // The result has three outcomes: an error, a success without a value when the item was not
    // found, and a success with the item id and the number of new rules. This is why r is tested
    // first and the inner value second.
    if (r && c.setup == Setup::stored) {
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->item_id, 1);
      EXPECT_EQ((*r)->rules_added, 1u);
      EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM artifacts WHERE kind = 'yara'"), 1);
    }
    if (r && c.setup == Setup::missing) {
      EXPECT_FALSE(r->has_value());
    }
  }
}

// Rows of each analysis after one run of the chain: relink, actors, observables, behaviours,
// flow, rules.
struct Rows {
  // The fields observables and behaviors are 0 or 1, because their queries ask only whether rows
  // exist. The others are row counts, three of them limited to the name that k_text contains.
  int64_t cves, families, actor_links, observables, behaviors, flows, artifacts;
  bool operator==(const Rows&) const = default;
};

Rows rows_of(test::TestDb& tdb) {
  return {
      tdb.scalar("SELECT COUNT(*) FROM item_cves WHERE cve = 'CVE-2024-3400'"),
      tdb.scalar("SELECT COUNT(*) FROM item_malware WHERE family = 'Emotet'"),
      tdb.scalar("SELECT COUNT(*) FROM item_tags JOIN tags ON tags.id = tag_id WHERE tags.name = 'APT29'"),
      tdb.scalar("SELECT COUNT(*) > 0 FROM item_observables"),
      tdb.scalar("SELECT COUNT(*) > 0 FROM item_behaviors"),
      tdb.scalar("SELECT COUNT(*) FROM item_attack_flows"),
      tdb.scalar("SELECT COUNT(*) FROM artifacts")};
}

TEST(IngestItemChain, EachFormRunsItsAnalysesAndARerunAddsNothing) {
  struct Case {
    ChainForm form;
    Rows expect;
  };
  // Values follow the field order of Rows. CVEs and families are linked only by the two ingest
  // forms, and pdf additionally leaves out observables and behaviours, so its row reads 0, 0, 1,
  // 0, 0, 1, 1.
  const Case cases[] = {
      {ChainForm::ingest_all, {1, 1, 1, 1, 1, 1, 1}},  {ChainForm::ingest, {1, 1, 1, 1, 1, 1, 1}},
      {ChainForm::single_feed, {0, 0, 1, 1, 1, 1, 1}}, {ChainForm::single_url, {0, 0, 1, 1, 1, 1, 1}},
      {ChainForm::pdf, {0, 0, 1, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    test::TestDb tdb;
    ASSERT_TRUE(store::upsert_item(tdb.db(), "S", "https://a.test/", k_url, std::nullopt, std::nullopt,
                                   std::nullopt, utc_now(), k_text));
    CaptureStdout();
    ASSERT_TRUE(run_item_chain(tdb.db(), c.form, k_url, k_text, tdb.path()));
    GetCapturedStdout();
    EXPECT_EQ(rows_of(tdb), c.expect);
    // Rows records mere presence for these two tables, so their exact counts are kept here to
    // notice rows added by the second run.
    const int64_t observables = tdb.scalar("SELECT COUNT(*) FROM item_observables");
    const int64_t behaviors = tdb.scalar("SELECT COUNT(*) FROM item_behaviors");
    const std::string flow = tdb.scalar("SELECT COUNT(*) FROM item_attack_flows") > 0 ? "stored" : "";

    CaptureStdout();
    auto again = run_item_chain(tdb.db(), c.form, k_url, k_text, tdb.path());
    EXPECT_EQ(GetCapturedStdout(), "");  // no rule is new
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->rules_added, 0u);
    EXPECT_EQ(rows_of(tdb), c.expect);
    EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM item_observables"), observables);
    EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM item_behaviors"), behaviors);
  }
}

TEST(IngestItemChain, FailingAnalysesAreDroppedAndTheRulesStillRun) {
  for (ChainForm form : {ChainForm::ingest_all, ChainForm::single_url, ChainForm::pdf}) {
    SCOPED_TRACE(static_cast<int>(form));
    test::TestDb tdb;
    ASSERT_TRUE(store::upsert_item(tdb.db(), "S", "https://a.test/", k_url, std::nullopt, std::nullopt,
                                   std::nullopt, utc_now(), k_text));
    // The artifacts table gets no trigger, so the rule step is the one that can still write.
    for (const char* table : {"item_tags", "item_observables", "item_behaviors", "item_attack_flows"}) {
      ASSERT_TRUE(
          tdb.db().exec(fmt::format("CREATE TRIGGER no_{0} BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, "
                                    "'refused'); END;",
                                    table)));
    }
    CaptureStdout();
    CaptureStderr();
    // The relink's own connection cannot open: that is dropped too.
    auto r = run_item_chain(tdb.db(), form, k_url, k_text, tdb.dir().path().string() + "/missing/ti.db");
    std::string out = GetCapturedStdout();
    // Dropped failures leave no trace on stderr, unlike a failed rule step in the ingest forms.
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)->rules_added, 1u);
    EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM artifacts"), 1);
    EXPECT_EQ(tdb.scalar("SELECT COUNT(*) FROM item_cves"), 0);
  }
}

TEST(IngestItemChain, ArmDetectionFailureComesAfterTheOtherAnalyses) {
  test::TestDb tdb;
  ASSERT_TRUE(store::upsert_item(tdb.db(), "S", "https://a.test/", k_url, std::nullopt, std::nullopt,
                                 std::nullopt, utc_now(), k_text));
  ASSERT_TRUE(tdb.db().exec(
      "CREATE TRIGGER no_rules BEFORE INSERT ON artifacts BEGIN SELECT RAISE(ABORT, 'no'); END;"));
  auto r = run_item_chain(tdb.db(), ChainForm::single_url, k_url, k_text, tdb.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no");
  // The last 0 is the refused artifact. The 1s before it show that the other analyses were written
  // before the error was returned and were not rolled back.
  EXPECT_EQ(rows_of(tdb), (Rows{0, 0, 1, 1, 1, 1, 0}));
}

}  // namespace
}  // namespace vt::feeds
