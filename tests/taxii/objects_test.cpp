// The objects route over a real database: what each collection serves, the limits, and the
// answers when the database cannot be read.

#include "engine/taxii/objects_query.hpp"
#include "engine/taxii/objects_route.hpp"
#include "engine/taxii/raw_objects.hpp"
#include "tests/support/stix_check.hpp"
#include "tests/taxii/taxii_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace vt::taxii {
namespace {

using nlohmann::json;
using test::EnrichedIoc;

// Adds to the one-item database a way to call the objects route directly, without a running
// server, and a way to fill stix_objects by hand. Both collections read the same file, the curated
// one from the IOC tables and the OSINT one from stix_objects.
class TaxiiObjectsTest : public test::OneItemTest {
 protected:
  // The last field is left empty, and the calls pass no authorization value either, so these tests
  // reach the query without a key.
  TaxiiServerState state() const { return {m_db.path(), "http://127.0.0.1:8080", std::nullopt}; }

  // The envelope's objects; fails the test unless the answer is 200 with a TAXII envelope.
  std::vector<json> objects(std::string_view id, const TaxiiObjectsQuery& query = {}) {
    // The checks below are EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a
    // function that returns a value.
    TaxiiAnswer a = taxii_get_objects(state(), std::nullopt, id, query);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.content_type, "application/taxii+json;version=2.1");
    json envelope = json::parse(a.body, nullptr, false);
    EXPECT_TRUE(envelope.is_object()) << a.body;
    // The fallback is true, so an envelope that leaves "more" out fails as well as one that claims
    // another page.
    EXPECT_EQ(envelope.value("more", true), false);
    EXPECT_FALSE(envelope.contains("next"));
    // Exactly "objects" and "more"; an extra member would show up here.
    EXPECT_EQ(envelope.size(), 2u);
    std::vector<json> out;
    for (const json& o : envelope.value("objects", json::array())) {
      out.push_back(o);
    }
    return out;
  }

  // Creates the table on first use, so that a test can look at the collection before the table
  // exists. A missing raw is bound as an empty optional and stands for a row without text.
  void store_raw(const std::string& id, const std::string& type, const std::optional<std::string>& raw) {
    ASSERT_TRUE(
        m_db.db().exec("CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT)"));
    auto st = m_db.db().prepare("INSERT INTO stix_objects (id, type, raw) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, type).bind(3, raw);
    ASSERT_TRUE(st->run());
  }
};

// Stores one IOC of each supported type around the threshold and compares the patterns served with
// those wanted. Three hits are served and two are not; type "other" is left out even with fifty
// hits.
TEST_F(TaxiiObjectsTest, CuratedIndicatorsAreValidStixOfIocsWithMoreThanTwoHits) {
  struct Case {
    EnrichedIoc ioc;
    std::optional<std::string> pattern;  // none: not served
  };
  // The pattern depends on the type and sometimes on the value: "ip" becomes ipv4-addr or
  // ipv6-addr, and hash names with a hyphen are quoted. Inside a pattern string a quote and a
  // backslash each get a backslash, so it's\here is written it\'s\\here.
  const std::vector<Case> cases = {
      {{"ip", "198.51.100.7", 3}, "[ipv4-addr:value = '198.51.100.7']"},
      {{"ip", "2001:db8::7", 9}, "[ipv6-addr:value = '2001:db8::7']"},
      {{"domain", "evil.example", 30}, "[domain-name:value = 'evil.example']"},
      {{"url", R"(http://x.example/it's\here)", 4}, R"([url:value = 'http://x.example/it\'s\\here'])"},
      {{"md5", "d41d8cd98f00b204e9800998ecf8427e", 3},
       "[file:hashes.MD5 = 'd41d8cd98f00b204e9800998ecf8427e']"},
      {{"sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709", 3},
       "[file:hashes.'SHA-1' = 'da39a3ee5e6b4b0d3255bfef95601890afd80709']"},
      {{"sha256", std::string(64, 'a'), 3}, "[file:hashes.'SHA-256' = '" + std::string(64, 'a') + "']"},
      {{"email", "a@evil.example", 3}, "[email-addr:value = 'a@evil.example']"},
      {{"cve", "CVE-2024-1234", 3}, "[vulnerability:name = 'CVE-2024-1234']"},
      {{"domain", "two-hits.example", 2}, std::nullopt},
      {{"domain", "no-hits.example", 0}, std::nullopt},
      {{"other", "x", 50}, std::nullopt},
  };
  // A multiset ignores the order of the answer but still notices a pattern that is served twice.
  std::multiset<std::string> wanted;
  for (const Case& c : cases) {
    test::store_enriched_ioc(m_db, m_item, c.ioc);
    if (c.pattern) {
      wanted.insert(*c.pattern);
    }
  }
  // An IOC with NULL hits and one without enrichment are not served either.
  ASSERT_TRUE(
      m_db.db().exec("UPDATE ioc_enrichment SET vt_hits = NULL WHERE ioc = 'no-hits.example';"
                     "INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '192.0.2.99');"));
  std::vector<json> served = objects(k_public_collection_id);
  std::multiset<std::string> got;
  std::set<std::string> ids;
  for (size_t i = 0; i < served.size(); ++i) {
    const json& o = served[i];
    // Checks the object against the STIX rules in general; the lines after it pin the choices this
    // collection makes within them.
    EXPECT_TRUE(test::stix_object_problems(o, "o").empty()) << o.dump();
    got.insert(o.value("pattern", ""));
    ids.insert(o.value("id", ""));
    EXPECT_EQ(o["labels"], json::array({"malicious-activity"}));
    EXPECT_EQ(o["created"], o["modified"]);
    EXPECT_TRUE(test::is_stix_timestamp(o.value("created", ""), true)) << o.dump();
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) {
      keys.push_back(it.key());
    }
    // The JSON library iterates object members in key order, so the expected names are listed
    // alphabetically. Comparing the whole list also catches a member that was added.
    EXPECT_EQ(keys, (std::vector<std::string>{"created", "id", "labels", "modified", "pattern",
                                              "pattern_type", "spec_version", "type", "valid_from"}));
  }
  EXPECT_EQ(got, wanted);
  // The set drops repeats, so equal sizes mean that no two indicators share an id.
  EXPECT_EQ(ids.size(), served.size());
}

// Four stored times are candidates for valid_from, taken in order; the first one present is used
// and rewritten as UTC with milliseconds. If it cannot be read as a time, the created time is used
// and the later candidates are not tried.
TEST_F(TaxiiObjectsTest, ValidFromIsTheFirstStoredTimeInStixForm) {
  struct Case {
    EnrichedIoc ioc;
    std::optional<std::string> valid_from;  // none: the same as created
  };
  // In the first case 05:06:07.5 at +02:00 becomes 03:06:07.500Z, although the other three times
  // are set and two are earlier. For g.example the first time is an empty string, which counts as
  // present, so the good second time is passed over.
  const std::vector<Case> cases = {
      {{"domain", "a.example", 3, "2024-03-04T05:06:07.5+02:00", "2025-01-01T00:00:00+00:00", "2023-01-01",
        "2023-01-01 00:00:00"},
       "2024-03-04T03:06:07.500Z"},
      {{"domain", "b.example", 3, std::nullopt, "2024-05-06T07:08:09+00:00", "2023-01-01",
        "2023-01-01 00:00:00"},
       "2024-05-06T07:08:09.000Z"},
      {{"domain", "c.example", 3, std::nullopt, std::nullopt, "2023-02-03", "2023-01-01 00:00:00"},
       "2023-02-03T00:00:00.000Z"},
      {{"domain", "d.example", 3, std::nullopt, std::nullopt, std::nullopt, "2023-04-05 06:07:08"},
       "2023-04-05T06:07:08.000Z"},
      {{"domain", "e.example", 3, std::nullopt, std::nullopt, "2023-04-05 06:07:08 UTC", std::nullopt},
       "2023-04-05T06:07:08.000Z"},
      {{"domain", "f.example", 3}, std::nullopt},
      {{"domain", "g.example", 3, "", "2024-05-06T07:08:09+00:00"}, std::nullopt},  // stored, but no time
      {{"domain", "h.example", 3, "last tuesday"}, std::nullopt},
  };
  for (const Case& c : cases) {
    test::store_enriched_ioc(m_db, m_item, c.ioc);
  }
  std::vector<json> served = objects(k_public_collection_id);
  // Stops here on a missing indicator, since an unreadable time must not keep an IOC from being
  // served.
  ASSERT_EQ(served.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ioc.value);
    // Looks for the value with its quotes, so that one value cannot match as part of a longer one.
    auto it = std::find_if(served.begin(), served.end(), [&](const json& o) {
      return o.value("pattern", "").find("'" + c.ioc.value + "'") != std::string::npos;
    });
    ASSERT_NE(it, served.end());
    // Without an expected time valid_from must equal created. The "?" differs from the empty
    // fallback, so an object lacking both members does not pass.
    EXPECT_EQ(it->value("valid_from", ""), c.valid_from.value_or(it->value("created", "?")));
    EXPECT_TRUE(test::stix_object_problems(*it, "o").empty()) << it->dump();
  }
}

// Indicators are made per stored IOC row, not per value, and their ids are made anew on each
// request. A client therefore cannot use the id to recognise an indicator it has seen before.
TEST_F(TaxiiObjectsTest, OneValueInTwoItemsIsTwoIndicatorsAndIdsAreNewEachTime) {
  int64_t second = m_db.add_item("https://src.example/b");
  test::store_enriched_ioc(m_db, m_item, {"domain", "twice.example", 7, "2024-01-01T00:00:00+00:00"});
  // Adds a bare iocs row with no enrichment of its own. It is served all the same, so the hits
  // belong to the value and not to the item.
  auto st = m_db.db().prepare(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, 'domain', "
      "'twice.example', '2024-06-01T00:00:00+00:00')");
  ASSERT_TRUE(st && st->bind(1, second).run());
  std::vector<json> first = objects(k_public_collection_id);
  std::vector<json> again = objects(k_public_collection_id);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(first[0]["id"], first[1]["id"]);
  EXPECT_NE(first[0]["valid_from"], first[1]["valid_from"]);
  for (size_t i = 0; i < 2; ++i) {
    // Comparing by position relies on two requests returning the rows in the same order.
    EXPECT_EQ(first[i]["pattern"], again[i]["pattern"]);
    EXPECT_EQ(first[i]["valid_from"], again[i]["valid_from"]);
    EXPECT_NE(first[i]["id"], again[i]["id"]);
  }
}

// A limit out of range is moved to the nearest bound and not refused: 0 gives one object and 5001
// gives 5000. Without a limit the answer holds 1000.
TEST_F(TaxiiObjectsTest, LimitClampsBetweenOneAndFiveThousand) {
  // Makes 5003 rows for each collection, three more than the largest answer, so that a result of
  // 5000 comes from the limit and not from running out of rows.
  ASSERT_TRUE(m_db.db().exec(
      "INSERT INTO iocs(item_id, type, value) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 5003) SELECT 1, 'domain', 'h' || i || '.example' FROM n;"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT value, type, 3 FROM iocs;"
      "CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);"
      "INSERT INTO stix_objects SELECT 'indicator--' || id, 'indicator', '{\"n\":' || id || '}' FROM iocs;"));
  struct Case {
    std::optional<uint32_t> limit;
    size_t count;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 1000},
                                         {0, 1},
                                         {1, 1},
                                         {4999, 4999},
                                         {5000, 5000},
                                         {5001, 5000},
                                         {UINT32_MAX, 5000}}) {
    SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "none");
    // The "next" value has no effect on the answer; the count is the same as for a first page.
    TaxiiObjectsQuery q{c.limit, "ignored-next"};
    EXPECT_EQ(objects(k_public_collection_id, q).size(), c.count);
    EXPECT_EQ(objects(k_osint_collection_id, q).size(), c.count);
  }
}

// Stored text is parsed and written again, so members come out sorted and a repeated key keeps its
// last value. Rows of another type, such as the malware one, are not served.
TEST_F(TaxiiObjectsTest, StoredIndicatorsAreServedAgainWithSortedMembers) {
  EXPECT_TRUE(objects(k_osint_collection_id).empty());  // no pull yet: no table, empty envelope
  store_raw("indicator--1", "indicator",
            R"( {"type":"indicator","id":"indicator--1","a":[1,2.5,{"z":1,"b":2}]} )");
  store_raw("indicator--2", "indicator", "not json");
  store_raw("indicator--3", "indicator", "[1,2]");
  store_raw("indicator--4", "indicator", std::nullopt);
  // Nested 200 deep, to show that text past the parser's depth does not fail the request.
  store_raw("indicator--5", "indicator", std::string(200, '[') + std::string(200, ']'));
  store_raw("malware--1", "malware", R"({"type":"malware"})");
  store_raw("indicator--6", "indicator", R"({"k":1,"k":2})");
  std::vector<json> served = objects(k_osint_collection_id);
  std::vector<std::string> texts;
  for (const json& o : served) {
    texts.push_back(o.dump());
  }
  // Six indicator rows give five texts. The row that is not JSON turns into an empty object, while
  // a valid array is passed on although it is no STIX object.
  EXPECT_EQ(texts,
            (std::vector<std::string>{R"({"a":[1,2.5,{"b":2,"z":1}],"id":"indicator--1","type":"indicator"})",
                                      "{}", "[1,2]", "{}", R"({"k":2})"}));
}

// Three kinds of bad database: a path with no file, a file that is not SQLite, and a sound
// database without the tables. Each must give a 500 in TAXII form and a line on standard error,
// and reading must not create the missing file.
TEST_F(TaxiiObjectsTest, UnreadableDatabaseIs500WithATaxiiErrorAndCreatesNothing) {
  test::TempDir dir;
  const std::filesystem::path missing = dir.file("missing.db");
  const std::filesystem::path garbage = dir.write("garbage.db", std::string(4096, 'x'));
  const std::filesystem::path bare = dir.file("bare.db");
  {
    // The inner block closes this connection before the route opens the same file.
    auto db = db::Database::open(bare.string());
    ASSERT_TRUE(db && db->exec("CREATE TABLE unrelated(x)"));
  }
  struct Case {
    std::filesystem::path path;
    std::string_view id;
  };
  // The table-less database is paired with the curated collection alone, because for the OSINT
  // collection it is no error; that case follows at the end.
  for (const Case& c : std::vector<Case>{{missing, k_public_collection_id},
                                         {missing, k_osint_collection_id},
                                         {garbage, k_public_collection_id},
                                         {garbage, k_osint_collection_id},
                                         {bare, k_public_collection_id}}) {
    SCOPED_TRACE(c.path.filename().string() + " " + std::string(c.id));
    testing::internal::CaptureStderr();
    TaxiiAnswer a = taxii_get_objects({c.path.string(), "http://x", std::nullopt}, std::nullopt, c.id, {});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.content_type, "application/taxii+json;version=2.1");
    json body = json::parse(a.body, nullptr, false);
    // The status is repeated in the body as a string, not a number, as a TAXII error message
    // requires.
    EXPECT_EQ(body.value("http_status", ""), "500") << a.body;
    EXPECT_TRUE(body.contains("title"));
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    EXPECT_EQ(err.rfind("[taxii] ", 0), 0u) << err;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The curated collection of a database without the IOC tables names the failed prepare.
  testing::internal::CaptureStderr();
  (void)taxii_get_objects({bare.string(), "http://x", std::nullopt}, std::nullopt, k_public_collection_id,
                          {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[taxii] prepare failed err=no such table: iocs (table/columns?)\n");
  // A database without stix_objects is only one that no pull has filled.
  testing::internal::CaptureStderr();
  TaxiiAnswer osint =
      taxii_get_objects({bare.string(), "http://x", std::nullopt}, std::nullopt, k_osint_collection_id, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Compares the complete answer, so status, body text and content type must all match.
  EXPECT_EQ(osint, taxii_answer(200, R"({"objects":[],"more":false})"));
}

// Two writers exist for the same job, and the one that builds a tree is the reference. Whatever
// the input, valid or not, append_normalised_raw must leave the same bytes as
// append_normalised_raw_by_tree; a change to one has to be matched in the other.
TEST(TaxiiRawObjects, TheFastWayWritesWhatTheTreeWrites) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::vector<std::string> cases = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"( { "b" : 1 , "a" : 2 } )",  // out of order: sorted
      R"({"k":1,"k":2})",            // repeated: the last one
      R"({"s":"quote \" backslash \\ slash \/ nl \n u \u0001 \u00e9 \ud83d\ude00"})",
      R"([-0,0,1e2,1.5,0.1,-1.25e-300,18446744073709551615,-9223372036854775808])",
      R"([18446744073709551616,-9223372036854775809,1e400])",  // past 64 bits
      R"({"":"","\u0000":0,"é":1,"z":2})",
      "{}",
      "[]",
      "\"text\"",
      "42",
      deep,
      "[" + deep + "]",  // one level too deep
      std::string(300, '[') + std::string(300, ']'),
      "\xEF\xBB\xBF{}",
      "{} x",
      R"({"a":)",
      "",
      "\xff",
      R"({"a":"\xc3\x28"})",
  };
  for (const std::string& raw : cases) {
    SCOPED_TRACE(raw.substr(0, 80));
    // Both start with text already in the output, since the functions append. A writer that stops
    // halfway through bad input must take back its own part and leave "prefix" in place.
    std::string fast = "prefix";
    std::string tree = "prefix";
    append_normalised_raw(fast, raw);
    append_normalised_raw_by_tree(tree, raw);
    EXPECT_EQ(fast, tree);
  }
}

// Names and values are both decoded before they are used, names are matched by exact case, and
// unknown fields are skipped.
TEST(TaxiiObjectsQuery, LimitAndNextAreReadFromTheFormEncodedQuery) {
  struct Case {
    std::optional<std::string> query;
    std::optional<uint32_t> limit;
    std::optional<std::string> next;
  };
  // For example, %2B10 decodes to +10 and is read as 10, and lim%69t is the same name as limit. A
  // name without "=" has an empty value, which differs from an absent one, and a byte that is not
  // UTF-8 becomes the replacement character.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"limit=10", 10, std::nullopt},
      {"limit=%2B10&next=a+b%26c", 10, "a b&c"},
      {"lim%69t=007", 7, std::nullopt},
      {"limit=4294967295", UINT32_MAX, std::nullopt},
      {"next", std::nullopt, ""},
      {"&&limit=1&&Limit=x&LIMIT=y&added_after=2024&match%5Btype%5D=indicator", 1, std::nullopt},
      {"next=%ff", std::nullopt, "\xef\xbf\xbd"},
  };
  // Taken by reference because q below is a view into the text held by the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.value_or("(none)"));
    std::optional<std::string_view> q;
    if (c.query) {
      q = *c.query;
    }
    auto r = extract_objects_query(q);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->limit, c.limit);
    EXPECT_EQ(r->next, c.next);
  }
  // A repeated limit is refused even when both values agree.
  EXPECT_EQ(extract_objects_query("limit=1&limit=1").error().message(),
            "invalid query: duplicate field `limit`");
}

}  // namespace
}  // namespace vt::taxii
