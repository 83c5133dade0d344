// The route table, the key check and the fixed documents, through route_taxii_request.

#include "engine/taxii/router.hpp"
#include "engine/taxii/documents.hpp"
#include "engine/taxii/key_check.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vt::taxii {
namespace {

using nlohmann::json;

// A database path that does not exist: only the objects route opens it, and it is not created.
TaxiiServerState keyed_state() {
  // In order: database path, base URL, key. The key must stay the one in get()'s default header,
  // or the tests that expect 200 would see 401.
  return {"/nonexistent/vorne/ti.db", "http://127.0.0.1:8080", "s3cret"};
}

// Builds a request around the given views and routes it with no socket. By default it is a GET
// with the right key; pass std::nullopt for a request with no Authorization header, which is not
// the same as an empty one.
TaxiiAnswer get(const TaxiiServerState& state, std::string_view target,
                std::optional<std::string_view> authorization = "Bearer s3cret",
                std::string_view method = "GET") {
  return route_taxii_request(state, TaxiiRequest{method, target, authorization});
}

TEST(TaxiiRoutes, PathsOfTheTableAndNothingElse) {
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/taxii2/", 200},
      {"/taxii2/api/", 200},
      {"/taxii2/api/collections", 200},
      {"/taxii2/api/collections/", 200},
      {"/taxii2/api/collections/osint-taxii-iocs", 200},
      {"/taxii2/api/collections/vorne-public-iocs/", 200},
      {"/taxii2/api/collections/unknown", 404},  // the not-found document
      {"/taxii2/api/collections/x/objects", 200},
      {"/taxii2/api/collections/x/objects/", 200},
      {"/taxii2/?anything=1", 200},
      // Without the trailing slash, or with more after a listed path: the router's bare 404.
      {"/taxii2", 404},
      {"/taxii2/api", 404},
      {"/taxii2/api/collectionsx", 404},
      {"/taxii2/api/collections//objects", 404},
      {"/taxii2/api/collections/x/objects/more", 404},
      {"/taxii2/api/collections/x//", 404},
      {"/taxii2/%61pi/", 404},  // fixed segments are matched as sent
      {"/", 404},
      {"", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The right key is sent, so a 404 here comes from the path and cannot be hidden by a 401.
    TaxiiAnswer a = get(keyed_state(), c.target);
    EXPECT_EQ(a.status, c.status);
    // The unknown collection is left out because its 404 carries a JSON document. The other 404s
    // are compared as whole answers, not by status alone.
    if (c.status == 404 && c.target != "/taxii2/api/collections/unknown") {
      EXPECT_EQ(a, status_answer(404));
    }
  }
}

// The order under test is path, then method, then id, query and key. A listed path with a wrong
// method is 405 even with no key, a broken id and a bad limit.
TEST(TaxiiRoutes, OtherMethodsOnListedPathsAre405WithAllow) {
  for (std::string_view method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    SCOPED_TRACE(method);
    TaxiiAnswer a = get(keyed_state(), "/taxii2/", "Bearer s3cret", method);
    EXPECT_EQ(a.status, 405);
    EXPECT_EQ(a.allow, "GET, HEAD");
    EXPECT_TRUE(a.body.empty());
    // Even before the id or the query is looked at.
    EXPECT_EQ(get(keyed_state(), "/taxii2/api/collections/%FF/objects?limit=x", std::nullopt, method).status,
              405);
    // A path outside the table stays 404 for these methods too, so 405 is given only once a path
    // has matched.
    EXPECT_EQ(get(keyed_state(), "/nowhere", std::nullopt, method).status, 404);
  }
  // HEAD gets what GET gets; the server leaves the body out.
  EXPECT_EQ(get(keyed_state(), "/taxii2/", "Bearer s3cret", "HEAD"), get(keyed_state(), "/taxii2/"));
}

TEST(TaxiiRoutes, EveryRouteChecksTheKeyAndAnswers401Bare) {
  for (std::string_view target :
       {"/taxii2/", "/taxii2/api/", "/taxii2/api/collections", "/taxii2/api/collections/osint-taxii-iocs",
        "/taxii2/api/collections/OSINT-TAXII-IOCS", "/taxii2/api/collections/vorne-public-iocs/objects"}) {
    SCOPED_TRACE(target);
    // Whole answers are compared, so the known id and its uppercase form must look the same to a
    // caller without the key.
    EXPECT_EQ(get(keyed_state(), target, std::nullopt), status_answer(401));
    EXPECT_EQ(get(keyed_state(), target, "Bearer wrong"), status_answer(401));
    EXPECT_EQ(get(keyed_state(), target, "Bearer wrong", "HEAD"), status_answer(401));
  }
  // Without a configured key nothing is checked.
  TaxiiServerState open = keyed_state();
  // reset() means that no key is configured, which is not the same as an empty key. After it, both
  // a missing header and one of another scheme get 200.
  open.api_key.reset();
  EXPECT_EQ(get(open, "/taxii2/", std::nullopt).status, 200);
  EXPECT_EQ(get(open, "/taxii2/api/collections/osint-taxii-iocs", "Basic eDp5").status, 200);
}

// The key holds a blank on purpose: all that follows the first blank after the scheme is the key
// and is neither trimmed nor split. Just two spellings of the scheme pass, "Bearer" and "bearer".
TEST(TaxiiKeyCheck, OnlyTheExactKeyAfterBearerPasses) {
  const std::optional<std::string> key = "k3y-with space";
  struct Case {
    std::optional<std::string> authorization;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"Bearer k3y-with space", true},
      {"bearer k3y-with space", true},
      {std::nullopt, false},
      {"", false},
      {"BEARER k3y-with space", false},
      {"BeArEr k3y-with space", false},
      {"Bearer  k3y-with space", false},  // two blanks: the key would begin with one
      {"Bearer k3y-with space ", false},
      {"Bearer k3y-with", false},
      {"Bearer k3y-with spacE", false},
      {"Bearer k3y-with space and more", false},
      {"Basic k3y-with space", false},
      {"Bearer", false},
      {"Bearer ", false},
      {std::string("Bearer k3y-with\x7fspace"), false},
      {std::string("Bearer k3y-with space\x01"), false},
      {"Bearer k3y-with space\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorization.value_or("(no header)"));
    // The view points into the string of the case, which outlives the call. It stays unset for a
    // missing header, so that case is kept apart from the empty header "".
    std::optional<std::string_view> auth;
    if (c.authorization) {
      auth = *c.authorization;
    }
    EXPECT_EQ(check_bearer_key(auth, key), c.allowed);
  }
  // A tab is header text: it can be part of a key.
  EXPECT_TRUE(check_bearer_key("Bearer a\tb", std::string("a\tb")));
  // The tab is compared as it is and not folded into a blank.
  EXPECT_FALSE(check_bearer_key("Bearer a\tb", std::string("a b")));
  EXPECT_TRUE(check_bearer_key(std::nullopt, std::nullopt));
}

// The steps share one process-wide variable, so their order matters: each expectation reads the
// value set just before it.
TEST(TaxiiKeyCheck, ApiKeyOptionWinsOverTheEnvironmentEvenWhenEmpty) {
  ::setenv("VORNE_TAXII_API_KEY", "from-env", 1);
  EXPECT_EQ(default_taxii_api_key(std::string("from-option")), "from-option");
  // An empty option is still a given option: the result is "", not "from-env".
  EXPECT_EQ(default_taxii_api_key(std::string()), "");
  EXPECT_EQ(default_taxii_api_key(std::nullopt), "from-env");
  ::setenv("VORNE_TAXII_API_KEY", "", 1);
  EXPECT_EQ(default_taxii_api_key(std::nullopt), "");
  ::setenv("VORNE_TAXII_API_KEY", "\xff", 1);
  EXPECT_EQ(default_taxii_api_key(std::nullopt), std::nullopt);
  ::unsetenv("VORNE_TAXII_API_KEY");
  EXPECT_EQ(default_taxii_api_key(std::nullopt), std::nullopt);
}

// Bodies are compared as text, so a changed member order or an added blank fails. A default
// nlohmann::json object sorts its keys and would put "description" before "title".
TEST(TaxiiDocuments, FixedDocumentsInTheirMemberOrder) {
  TaxiiServerState state = keyed_state();
  state.base_url = "http://0.0.0.0:8080//";
  TaxiiAnswer discovery = get(state, "/taxii2/");
  EXPECT_EQ(discovery.content_type, "application/taxii+json;version=2.1");
  EXPECT_EQ(
      discovery.body,
      R"({"title":"VorNE TAXII Discovery","description":"VorNE TI internal TAXII 2.1 service",)"
      R"("default":"http://0.0.0.0:8080/taxii2/api/","api_roots":["http://0.0.0.0:8080/taxii2/api/"]})");
  EXPECT_EQ(get(state, "/taxii2/api/").body,
            R"({"description":"STIX indicators from local VorNE TI DB","max_content_length":10000000,)"
            R"("title":"VorNE TAXII API Root","versions":["2.1","2.0"]})");
  const std::string osint =
      R"({"id":"osint-taxii-iocs","title":"OSINT TAXII IOCs","description":"Indicators pulled from external )"
      R"(TAXII feeds","can_read":true,"can_write":false,"media_types":["application/stix+json; version=2.1"]})";
  const std::string curated =
      R"({"id":"vorne-public-iocs","title":"VorNE Curated IOCs","description":"Indicators curated by VorNE CTI )"
      R"(ingestion","can_read":true,"can_write":false,"media_types":["application/stix+json; version=2.1"]})";
  // The list repeats the single documents unchanged, the curated one first. A new collection or a
  // new order changes this text.
  EXPECT_EQ(get(state, "/taxii2/api/collections").body, R"({"collections":[)" + curated + "," + osint + "]}");
  EXPECT_EQ(get(state, "/taxii2/api/collections/osint-taxii-iocs/").body, osint);
  // "%20" decodes to a blank at the end of the id. Ids are not trimmed, so this one matches no
  // collection and gets the 404 with a document.
  TaxiiAnswer missing = get(state, "/taxii2/api/collections/osint-taxii-iocs%20");
  EXPECT_EQ(missing, taxii_answer(404, R"({"detail":"collection id not found","title":"Not Found"})"));
  // With no base URL the result is a path without scheme or host.
  EXPECT_EQ(api_root_url(""), "/taxii2/api/");
}

TEST(TaxiiRoutes, IdIsDecodedAndRefusedWhenNotUtf8BeforeTheKeyCheck) {
  // "%2D" is "-": the id decodes to a known collection.
  EXPECT_EQ(get(keyed_state(), "/taxii2/api/collections/osint%2Dtaxii%2Diocs").status, 200);
  // A decoded "/" stays inside the id and matches nothing.
  EXPECT_EQ(get(keyed_state(), "/taxii2/api/collections/osint-taxii-iocs%2Fobjects").status, 404);
  // The byte FF cannot occur in UTF-8. C3 opens a two-byte sequence, but 28 is "(" and not a
  // continuation byte (80 to BF).
  for (std::string_view target : {"/taxii2/api/collections/%FF", "/taxii2/api/collections/%C3%28/objects"}) {
    SCOPED_TRACE(target);
    // No header is sent, so 400 instead of 401 shows that the id is decoded before the key is
    // checked.
    TaxiiAnswer a = get(keyed_state(), target, std::nullopt);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("UTF-8"), std::string::npos);
  }
}

TEST(TaxiiRoutes, RefusedObjectsQueryIs400BeforeTheKeyAndTheDatabase) {
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. A parameter given twice is
  // refused even when each value is fine alone. A raw "+" stands for a blank in form encoding, so
  // "+5" fails here while "%2B7" passes below.
  for (std::string_view query : {"limit=-1", "limit=ten", "limit=", "limit", "limit=4294967296",
                                 "limit=1&limit=2", "next=a&next=b", "limit=+5", "limit=%2B%2B5"}) {
    SCOPED_TRACE(query);
    // The joined target is a temporary that lives until the end of this full expression, so the
    // view passed to get() stays valid during the call.
    TaxiiAnswer a =
        get(keyed_state(), "/taxii2/api/collections/osint-taxii-iocs/objects?" + std::string(query),
            std::nullopt);
    EXPECT_EQ(a.status, 400);
    EXPECT_FALSE(a.body.empty());
  }
  // Other routes take no query; another collection id reads no database: 200 and empty.
  EXPECT_EQ(get(keyed_state(), "/taxii2/?limit=-1").status, 200);
  // "%2B7" decodes to "+7": one leading plus is accepted, two are not. For this id, "n" and "z"
  // are let through as next and added_after.
  TaxiiAnswer other = get(keyed_state(), "/taxii2/api/collections/x/objects?limit=%2B7&next=n&added_after=z");
  EXPECT_EQ(other, taxii_answer(200, R"({"objects":[],"more":false})"));
}

}  // namespace
}  // namespace vt::taxii
