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
const std::string k_text =
    "Hunt with this rule:\n"
    "rule Demo_Loader {\n"
    "  strings:\n"
    "    $a = \"loader.dll\"\n"
    "  condition:\n"
    "    $a\n"
    "}\n";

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
    test::TestDb tdb;
    if (c.setup != Setup::missing) {
      ASSERT_TRUE(store::upsert_item(tdb.db(), "S", "https://a.test/", k_url, std::nullopt, std::nullopt,
                                     std::nullopt, utc_now(), k_text));
    }
    if (c.setup == Setup::failing_rules) {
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

}  // namespace
}  // namespace vt::feeds
