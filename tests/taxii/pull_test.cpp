// taxii-ingest against a loopback stand-in and against the module's own server: paging, what
// is sent, what is stored, and the faults that must store nothing.

#include "engine/taxii/pull.hpp"
#include "engine/taxii/fetch.hpp"
#include "tests/support/taxii_walk.hpp"
#include "tests/taxii/mock_taxii.hpp"
#include "tests/taxii/taxii_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vt::taxii {
namespace {

using nlohmann::json;
using test::MockAnswer;
using test::MockTaxii;

constexpr const char* k_objects_path = "/taxii/api/collections/c-1/objects";

// A complete STIX indicator whose id and pattern both come from n, so each number is a separate
// row. The number is padded to twelve digits: 5 ends the id in 000000000005.
json indicator(int n) {
  return {{"type", "indicator"},
          {"spec_version", "2.1"},
          {"id", fmt::format("indicator--00000000-0000-4000-8000-{:012}", n)},
          {"created", "2024-01-01T00:00:00.000Z"},
          {"modified", "2024-01-01T00:00:00.000Z"},
          {"valid_from", "2024-01-01T00:00:00.000Z"},
          {"pattern", fmt::format("[domain-name:value = 'h{}.example']", n)},
          {"pattern_type", "stix"}};
}

// Keeps "more" and "next" in step: a page with a next value says more, and the last page has
// neither a next value nor a true "more".
json envelope(const std::vector<json>& objects, std::optional<std::string> next) {
  json e = {{"more", next.has_value()}, {"objects", objects}};
  if (next) {
    e["next"] = *next;
  }
  return e;
}

class TaxiiPullTest : public testing::Test {
 protected:
  // Also called again by the fault test to put the healthy answers back. It replaces answers under
  // the same keys, so a fault set on one of these five is gone afterwards.
  void SetUp() override {
    m_mock.set("/taxii/", MockTaxii::json_answer({{"title", "Mock"}, {"api_roots", {"/taxii/api/"}}}));
    m_mock.set("/taxii/api/collections",
               MockTaxii::json_answer({{"collections",
                                        {{{"id", "c-0"}, {"title", "Other"}, {"can_read", true}},
                                         {{"id", "c-1"}, {"title", "Wanted"}, {"description", "x"}}}}}));
    json malware = {
        {"type", "malware"}, {"id", "malware--00000000-0000-4000-8000-000000000001"}, {"name", "m"}};
    // Three pages: the third "next" needs encoding in the query.
    m_mock.set(k_objects_path, MockTaxii::json_answer(envelope({indicator(1), indicator(2), malware}, "p2")));
    // Answers are keyed by the next value of the request: this one is sent for "p2" and itself
    // points to "p 3&x=/".
    m_mock.set(k_objects_path, MockTaxii::json_answer(envelope({indicator(3), indicator(4)}, "p 3&x=/")),
               "p2");
    m_mock.set(k_objects_path, MockTaxii::json_answer(envelope({indicator(5)}, std::nullopt)), "p 3&x=/");
  }

  // The API root is given relative to the server address, so "/api/" after "/taxii/" leads to
  // /taxii/api/.
  TaxiiPullOptions options(std::string api_root = "/api/") const {
    return {m_mock.server_url(), std::move(api_root), "Wanted", m_db.path(), "pull-key"};
  }
  static TaxiiClientSettings settings() {
    TaxiiClientSettings s;
    s.user_agent = taxii_user_agent();
    return s;
  }
  // The pull, its standard output kept in m_out.
  Result<void> pull(const TaxiiPullOptions& o) {
    // The capture ends before the result is returned, so m_out is also filled when the pull fails.
    testing::internal::CaptureStdout();
    auto r = pull_taxii_collection(o, settings());
    m_out = testing::internal::GetCapturedStdout();
    return r;
  }

  // id -> raw of every stored row.
  std::map<std::string, std::string> stored() {
    // Returns an empty map when the table does not exist, so a pull that stored nothing can be
    // checked without creating it.
    std::map<std::string, std::string> out;
    auto st = m_db.db().prepare("SELECT id, raw FROM stix_objects");
    if (!st) {
      return out;
    }
    while (*st->step()) {
      out[st->get_text(0)] = st->get_text(1);
    }
    return out;
  }

  MockTaxii m_mock;
  test::TestDb m_db;
  std::string m_out;
};

// Follows a pull from discovery to the stored rows, then repeats it. The pages hold three, two and
// one objects, so six rows are expected, five of them indicators.
TEST_F(TaxiiPullTest, PullsEveryPageIntoStixObjectsAndARerunAddsNothing) {
  auto r = pull(options());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(m_out,
            fmt::format("[taxii] connected to {}\n[taxii] using collection: c-1\n[taxii] pulled 6 objects\n"
                        "[taxii] stored into {}\n",
                        m_mock.server_url(), m_db.path()));
  std::map<std::string, std::string> rows = stored();
  ASSERT_EQ(rows.size(), 6u);
  // The stored text is the compact form with sorted members, which is what dump() writes, so the
  // two can be compared as strings.
  EXPECT_EQ(rows["indicator--00000000-0000-4000-8000-000000000005"], indicator(5).dump());  // members sorted
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM stix_objects WHERE type = 'indicator'"), 5);

  // Every request asked for TAXII 2.1 with the key; the paths have one "/" where the texts meet.
  std::vector<std::string> targets;
  for (const test::SeenRequest& s : m_mock.seen()) {
    targets.push_back(s.target);
    EXPECT_EQ(s.accept, "application/taxii+json;version=2.1");
    EXPECT_EQ(s.authorization, "Bearer pull-key");
  }
  // One discovery request, one for the collections and one for each page, in that order. The value
  // "p 3&x=/" must be encoded as a whole; a bare "&" would end it and start another field.
  EXPECT_EQ(targets, (std::vector<std::string>{"/taxii/", "/taxii/api/collections", k_objects_path,
                                               std::string(k_objects_path) + "?next=p2",
                                               std::string(k_objects_path) + "?next=p%203%26x%3D%2F"}));

  ASSERT_TRUE(pull(options()));
  // The same ids arrive again, and rows as well as their text must stay as they were.
  EXPECT_EQ(stored(), rows);
}

TEST_F(TaxiiPullTest, UrlPartsAreJoinedWithOneSlashAndTheIdIsOneSegment) {
  // Missing and doubled slashes at either end must all lead to the same address.
  for (std::string api_root : {"api", "/api", "api/", "//api//"}) {
    SCOPED_TRACE(api_root);
    m_mock.clear_seen();
    ASSERT_TRUE(pull(options(api_root)));
    // Index 1 is the request after discovery, the first one built with the API root.
    EXPECT_EQ(m_mock.seen().at(1).target, "/taxii/api/collections");
  }
  struct Case {
    std::string base;
    std::string tail;
    std::string joined;
  };
  // Slashes where the two parts meet shrink to one, and one is added if there is none. Slashes
  // elsewhere stay, as in the tail "api/", and an empty tail still gives a closing slash.
  for (const Case& c : std::vector<Case>{{"http://h/taxii/", "/api/", "http://h/taxii/api/"},
                                         {"http://h/taxii", "api/", "http://h/taxii/api/"},
                                         {"http://h/taxii///", "//collections", "http://h/taxii/collections"},
                                         {"http://h", "", "http://h/"}}) {
    EXPECT_EQ(join_taxii_url(c.base, c.tail), c.joined);
  }
  // An id with "/" and "?" stays one segment of the objects address.
  m_mock.set("/taxii/api/collections", MockTaxii::json_answer({{"collections", {{{"id", "a/b?c d"}}}}}));
  m_mock.set("/taxii/api/collections/a/b?c d/objects", MockTaxii::json_answer(envelope({indicator(9)}, {})));
  m_mock.clear_seen();
  ASSERT_TRUE(pull(options()));
  EXPECT_EQ(m_mock.seen().back().target, "/taxii/api/collections/a%2Fb%3Fc%20d/objects");
}

// The wanted title must match exactly. If several match, the first is taken; if none does, the
// pull goes on with the first collection in the list and does not fail.
TEST_F(TaxiiPullTest, TheFirstCollectionWithTheTitleElseTheFirstOfAll) {
  struct Case {
    json collections;
    std::string wanted;
    std::string chosen;
  };
  // In the second case "wanted" and " Wanted" differ from the title by case and by a space, so the
  // choice falls back to "a". The last case gives each entry as an array, read by position as id
  // and then title.
  const std::vector<Case> cases = {
      {json::array({{{"id", "a"}, {"title", "T"}},
                    {{"id", "b"}, {"title", "Wanted"}},
                    {{"id", "c"}, {"title", "Wanted"}}}),
       "Wanted", "b"},
      {json::array({{{"id", "a"}, {"title", "wanted"}}, {{"id", "b"}, {"title", " Wanted"}}}), "Wanted", "a"},
      {json::array({{{"id", "a"}, {"title", nullptr}}, {{"id", "b"}}}), "", "a"},
      {json::array({json::array({"a", nullptr}), json::array({"b", "Wanted"})}), "Wanted", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collections.dump());
    m_mock.set("/taxii/api/collections", MockTaxii::json_answer({{"collections", c.collections}}));
    TaxiiPullOptions o = options();
    o.collection = c.wanted;
    (void)pull(o);  // the stand-in serves the objects of c-1 only
    // The chosen id is read from the printed line, which comes before the objects are fetched and
    // so appears even if the rest of the pull fails.
    EXPECT_NE(m_out.find("[taxii] using collection: " + c.chosen + "\n"), std::string::npos) << m_out;
  }
}

// Breaks one answer at a time and checks three things: the error names the fault, the row from
// before is still the sole one, and a server on the same database keeps answering correctly.
TEST_F(TaxiiPullTest, BadAnswersEndThePullWithNothingStoredWhileTheServerServesOn) {
  // One object from an earlier pull, and the module's server reading the same database.
  ASSERT_TRUE(pull(options()));
  // Leaves one row of the six, so that both an added and a lost row would change the count.
  ASSERT_TRUE(m_db.db().exec(
      "DELETE FROM stix_objects WHERE id <> 'indicator--00000000-0000-4000-8000-000000000001'"));
  // Started once and kept running through all cases, so it reads the database while pulls are
  // failing.
  test::RunningTaxiiServer server({m_db.path(), "", std::nullopt});
  const std::string url = m_mock.server_url();
  const std::string objects_url = url + "api/collections/c-1/objects";
  struct Case {
    std::string name;
    std::string path;
    std::string next;
    MockAnswer answer;
    std::string error;  // the error text holds this
  };
  // Leaves the content type at its default, so these cases fail on the body and not on the header.
  auto taxii = [](std::string body) { return MockAnswer{200, std::move(body)}; };
  // Faults are spread over discovery, the collections and different pages. When the last page
  // fails, two good pages have been read and still nothing may be stored. Elements are counted
  // from 0, so the bad second entry is "element 1", and the 50 MB body is 52428800 bytes of text
  // against a limit of 33554432.
  const std::vector<Case> cases = {
      {"status",
       "/taxii/",
       "",
       {401, "no key here"},
       fmt::format("HTTP 401 Unauthorized for {}: no key here", url)},
      {"malformed", "/taxii/api/collections", "", taxii("{\"collections\": ["),
       "\nBody: {\"collections\": ["},
      {"empty body", "/taxii/", "", taxii(""), fmt::format("JSON decode failed for {}: ", url)},
      {"html",
       "/taxii/api/collections",
       "",
       {200, "<html>login</html>", "text/html; charset=utf-8"},
       fmt::format("unexpected content type \"text/html; charset=utf-8\" for {}api/collections", url)},
      {"plain text", "/taxii/", "", {200, "{}", std::nullopt}, "unexpected content type \"text/plain\""},
      {"no collections", "/taxii/api/collections", "", taxii("{}"), "missing field `collections`"},
      {"empty list", "/taxii/api/collections", "", taxii(R"({"collections":[]})"), "no collection found"},
      {"twice", "/taxii/api/collections", "", taxii(R"({"collections":[],"collections":[{"id":"x"}]})"),
       "duplicate field `collections`"},
      {"id twice", "/taxii/api/collections", "", taxii(R"({"collections":[{"id":"x","id":"y"}]})"),
       "duplicate field `id`"},
      {"id type", "/taxii/api/collections", "", taxii(R"({"collections":[{"id":5}]})"),
       "invalid type: integer `5`, expected a string"},
      {"list type", "/taxii/api/collections", "", taxii(R"({"collections":"x"})"),
       "invalid type: string \"x\", expected a sequence"},
      {"entry type", "/taxii/api/collections", "", taxii(R"({"collections":[7]})"),
       "invalid type: integer `7`, expected struct Collection"},
      {"short entry", "/taxii/api/collections", "", taxii(R"({"collections":[["a"]]})"),
       "invalid length 1, expected struct Collection with 2 elements"},
      {"document type", "/taxii/api/collections", "", taxii("\"text\""),
       "invalid type: string \"text\", expected struct CollectionList"},
      {"objects not a list", k_objects_path, "", taxii(R"({"objects":{"type":"indicator"}})"),
       fmt::format("\"objects\" in the objects answer from {} is not an array", objects_url)},
      {"element not an object", k_objects_path, "p2",
       taxii(R"({"objects":[{"id":"x"},"indicator"],"more":false})"),
       "element 1 of \"objects\" in the objects answer from"},
      {"envelope not an object", k_objects_path, "p 3&x=/", taxii("[]"), "is not a TAXII envelope"},
      {"more without next", k_objects_path, "p2", taxii(R"({"objects":[],"more":true})"),
       "says \"more\" but gives no \"next\""},
      {"more not boolean", k_objects_path, "", taxii(R"({"more":"yes"})"), "\"more\" in the objects answer"},
      {"next repeated", k_objects_path, "p2", taxii(R"({"objects":[],"more":true,"next":"p2"})"),
       "repeats the \"next\" value \"p2\""},
      {"last page fails", k_objects_path, "p 3&x=/", {500, "boom"}, "HTTP 500 Internal Server Error for"},
      {"too deep", k_objects_path, "p2",
       taxii(R"({"objects":[)" + std::string(200, '[') + std::string(200, ']') + "]}"),
       "recursion limit exceeded"},
      {"50 MB envelope", k_objects_path, "p2",
       taxii(R"({"objects":[{"type":"note","content":")" + std::string(50 * 1024 * 1024, 'a') + "\"}]}"),
       "exceeds the limit of 33554432 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stand-in answers well everywhere but in the one place of the case.
    TaxiiPullTest::SetUp();
    // Must come after SetUp, which would otherwise put the healthy answer back over the fault.
    m_mock.set(c.path, c.answer, c.next);
    auto r = pull(options());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    EXPECT_EQ(stored().size(), 1u);
    test::TaxiiWalk walk = test::walk_taxii_server(server.url(), std::nullopt, 10);
    // The text after << is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(walk.problems.empty()) << walk.problems.front();
    EXPECT_EQ(walk.objects["osint-taxii-iocs"].size(), 1u);
  }
}

// Fails in the middle of storing and not while fetching. The trigger refuses indicator 4, on the
// second page, and the objects stored before it must disappear with it.
TEST_F(TaxiiPullTest, AFailedInsertRollsTheWholePullBack) {
  // The table has to exist before a trigger can be put on it, so the test creates it ahead of the
  // pull.
  ASSERT_TRUE(
      m_db.db().exec("CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);"
                     "CREATE TRIGGER refuse BEFORE INSERT ON stix_objects WHEN NEW.id LIKE '%000000000004' "
                     "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;"));
  auto r = pull(options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "refused by trigger");
  // The table itself was made outside the pull and remains; it is the rows that are gone.
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(m_out.find("[taxii] stored into"), std::string::npos);
}

// Chains real servers and pulls through three databases to show that what one side serves the
// other accepts. Rows pulled from the curated collection become the OSINT collection of the next
// database, and their ids stay the same from then on.
TEST_F(TaxiiPullTest, PullsFromTheModulesOwnServerAndServesWhatItPulled) {
  // The curated collection of one database...
  test::TestDb source;
  int64_t item = source.add_item("https://src.example/a");
  for (int i = 0; i < 7; ++i) {
    // Ten hits put each IOC above the threshold for the curated collection, so all seven are
    // served.
    test::store_enriched_ioc(source, item, {"domain", fmt::format("own{}.example", i), 10});
  }
  test::RunningTaxiiServer curated({source.path(), "", "source-key"});
  // The collection is asked for by its title; the printed line below shows the id that the title
  // led to.
  TaxiiPullOptions o{curated.url("/taxii2/"), "/api/", "VorNE Curated IOCs", m_db.path(), "source-key"};
  // One pull is enough here: curated ids are new on every request, so a second pull would bring
  // seven further ids.
  ASSERT_TRUE(pull(o)) << m_out;
  EXPECT_NE(m_out.find("[taxii] using collection: vorne-public-iocs\n"), std::string::npos);
  std::map<std::string, std::string> rows = stored();
  ASSERT_EQ(rows.size(), 7u);

  // ...is then the OSINT collection of the database it was pulled into...
  test::RunningTaxiiServer osint({m_db.path(), "", "osint-key"});
  // The page size of 100 is well above the seven rows.
  test::TaxiiWalk walk = test::walk_taxii_server(osint.url(), "osint-key", 100);
  EXPECT_TRUE(walk.problems.empty()) << fmt::format("{}", fmt::join(walk.problems, "\n"));
  std::set<std::string> served;
  for (const json& o2 : walk.objects["osint-taxii-iocs"]) {
    served.insert(o2.value("id", ""));
    // Text stored by the pull must be served unchanged, which holds because both sides write
    // members in sorted order.
    EXPECT_EQ(o2.dump(), rows[o2.value("id", "")]);
  }
  std::set<std::string> kept;
  for (const auto& [id, raw] : rows) {
    kept.insert(id);
  }
  // Comparing both sets of ids also finds a stored row that was not served, which the loop above
  // cannot see.
  EXPECT_EQ(served, kept);

  // ...which, pulled again into a third database, gives the same rows every time.
  test::TestDb third;
  TaxiiPullOptions again{osint.url("/taxii2/"), "api", "OSINT TAXII IOCs", third.path(), "osint-key"};
  ASSERT_TRUE(pull(again)) << m_out;
  ASSERT_TRUE(pull(again)) << m_out;
  // Two pulls leave seven rows, since the OSINT collection serves stored objects with fixed ids
  // that match the rows already there.
  EXPECT_EQ(third.scalar("SELECT COUNT(*) FROM stix_objects"), 7);

  // A wrong key is the server's 401, with its empty body.
  again.api_key = "wrong";
  auto refused = pull(again);
  ASSERT_FALSE(refused);
  // The message ends after the colon and space because there is no body text to add.
  EXPECT_EQ(refused.error().message(), fmt::format("HTTP 401 Unauthorized for {}: ", osint.url("/taxii2/")));
}

}  // namespace
}  // namespace vt::taxii
