// Both providers against loopback stand-ins that answer as the services do.
#include "engine/enrich/urlhaus_provider.hpp"
#include "engine/enrich/vt_provider.hpp"
#include "tests/enrich/mock_services.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::enrich {
namespace {

using namespace std::chrono_literals;
using test::MockReply;
using test::MockUrlhaus;
using test::MockVirusTotal;
using Kind = EnrichError::Kind;

// Sent as it is: a JSON type would have the fixture gzip it first, slowly.
MockReply forty_megabytes() {
  // Built on the first call and kept; each reply then takes its own copy. The size is 40,000,012
  // bytes: the filler plus 12 for the JSON around it.
  static const std::string body = "{\"data\": \"" + std::string(40'000'000, 'a') + "\"}";
  return {200, body, "application/octet-stream"};
}

constexpr auto k_timeout = 1000ms;
constexpr auto k_too_slow = 1500ms;

// An outcome as one comparable line: the error's display text, or the fields that are set.
std::string shown(const EnrichOutcome& o) {
  if (const auto* e = std::get_if<EnrichError>(&o)) {
    return fmt_enrich_error(*e);
  }
  // Anything that is not an error is read as a result; std::get would throw for another
  // alternative.
  const auto& r = std::get<EnrichResult>(o);
  // A dash marks a field that is not set, which keeps it apart from one set to an empty string or
  // to 0.
  auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  // Joined without spaces, so two tags give [elf,mirai]. A list that is set but empty would give
  // [], not a dash.
  std::string tags = r.urlhaus_tags ? fmt::format("[{}]", fmt::join(*r.urlhaus_tags, ",")) : "-";
  return fmt::format("score={} hits={} first={} last={} uh_first={} status={} count={} tags={} ref={}",
                     opt(r.vt_score), opt(r.vt_hits), opt(r.first_seen), opt(r.last_seen),
                     opt(r.urlhaus_first_seen), opt(r.urlhaus_status), opt(r.urlhaus_url_count), tags,
                     opt(r.urlhaus_reference));
}

// The outcome is only a prefix of the expected text, so "json decode error: " accepts whatever
// detail follows, while err must match in full. Both are fmt patterns, so a literal brace in them
// would have to be doubled.
struct ProviderCase {
  const char* name;
  MockReply reply;
  std::string outcome;  // shown(), with {addr} for the request address
  std::string err;      // the provider's own lines, with {v} for the value
};

// Failures of the transfer itself, the same for both services.
std::vector<ProviderCase> transfer_cases() {
  return {
      {"40 MB body", forty_megabytes(), "http error: response body for url ({addr}) exceeds the limit of",
       ""},
      {"timeout",
       {200, "{}", "application/json", k_too_slow},
       "http error: error sending request for url ({addr})",
       ""},
  };
}

// Looks each case's value up (the stand-in answering its reply) and checks the outcome, the
// lines printed and that the key shows in neither.
template <typename ValueOf, typename AddressOf>
void run_cases(Enricher& provider, test::MockService& service, const std::string& type,
               const std::vector<ProviderCase>& cases, ValueOf value_of, AddressOf address_of,
               const std::string& key) {
  // The provider is shared by all cases, so a failed lookup must leave it fit for the next one.
  // The key passed in must not be empty, because searching for an empty string succeeds at
  // position 0 and the two checks at the end would fail.
  for (size_t i = 0; i < cases.size(); ++i) {
    const ProviderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string value = value_of(i);
    service.reply(value, c.reply);
    // Capturing spans the lookup and the get() that waits for its outcome, so lines printed at any
    // point up to the answer are included.
    testing::internal::CaptureStderr();
    std::string got = shown(provider.lookup(value, type).get());
    std::string err = testing::internal::GetCapturedStderr();
    // The patterns are known only at run time, hence fmt::runtime. A pattern that does not use the
    // named argument, such as "skipped", is still valid because fmt ignores unused arguments.
    std::string want = fmt::format(fmt::runtime(c.outcome), fmt::arg("addr", address_of(value)));
    EXPECT_TRUE(got.starts_with(want)) << got;
    EXPECT_EQ(err, fmt::format(fmt::runtime(c.err), fmt::arg("v", value)));
    EXPECT_EQ(err.find(key), std::string::npos);
    EXPECT_EQ(got.find(key), std::string::npos);
  }
}

class VtProviderTest : public testing::Test {
 protected:
  // The base address is that of m_vt, so only a redirect could lead a request to m_elsewhere. The
  // key is a parameter so that a test can pass an empty or blank one.
  VtProvider provider(std::string key = "vt-key-1") {
    return VtProvider({std::move(key), m_vt.base(), k_timeout});
  }
  MockVirusTotal m_vt;
  MockVirusTotal m_elsewhere;
};

TEST_F(VtProviderTest, AnswersTurnIntoOutcomesAndLines) {
  // Still a pattern here: {v} is filled in by run_cases with the value of each case.
  const std::string ok_line = "[vt] sha256 {v} -> http_status=200 OK\n";
  // The expected scores come to 5 points a hit, malicious and suspicious alike, with a ceiling of
  // 100: 3 + 2 hits give 25, and 30 hits would give 150 but show 100. The last date is
  // last_submission_date (1700000000), not the later last_analysis_date. Missing attributes are a
  // result with nothing set, while 404 and 429 are skipped and other statuses are errors. Broken
  // JSON prints the status line but not the score line, which needs the parsed body.
  std::vector<ProviderCase> cases = {
      {"hits", MockVirusTotal::file(3, 2),
       "score=25 hits=5 first=2020-05-19T18:33:42+00:00 last=2023-11-14T22:13:20+00:00 uh_first=- status=- "
       "count=- tags=- ref=-",
       ok_line + "[vt] sha256 {v} -> vt_score=Some(25) vt_hits=Some(5)\n"},
      {"score capped", MockVirusTotal::file(30, 0),
       "score=100 hits=30 first=2020-05-19T18:33:42+00:00 last=2023-11-14T22:13:20+00:00 uh_first=- status=- "
       "count=- tags=- ref=-",
       ok_line + "[vt] sha256 {v} -> vt_score=Some(100) vt_hits=Some(30)\n"},
      {"no attributes",
       {200, R"({"data": {"id": "x", "type": "file"}})"},
       "score=- hits=- first=- last=- uh_first=- status=- count=- tags=- ref=-",
       ok_line + "[vt] sha256 {v} -> vt_score=None vt_hits=None\n"},
      {"404", MockVirusTotal::not_found("x"), "skipped", "[vt] sha256 {v} -> http_status=404 Not Found\n"},
      {"429", MockVirusTotal::quota(), "skipped", "[vt] sha256 {v} -> http_status=429 Too Many Requests\n"},
      {"401", MockVirusTotal::wrong_key(), "http error: VT 401 Unauthorized {addr}",
       "[vt] sha256 {v} -> http_status=401 Unauthorized\n"},
      {"204",
       {204, ""},
       "http error: VT 204 No Content {addr}",
       "[vt] sha256 {v} -> http_status=204 No Content\n"},
      {"503",
       {503, "<html>down</html>", "text/html"},
       "http error: VT 503 Service Unavailable {addr}",
       "[vt] sha256 {v} -> http_status=503 Service Unavailable\n"},
      {"bad json", {200, R"({"data": {"attributes": )"}, "json decode error: ", ok_line},
  };
  // Moved in after the service's own cases, so they run last and the index that makes up their
  // values goes on counting.
  for (ProviderCase& c : transfer_cases()) {
    cases.push_back(std::move(c));
  }
  VtProvider p = provider();
  // The value is i + 1 as 64 hex digits, so the first case asks for 63 zeros and a 1. That has the
  // shape of a sha256, which the provider demands before it sends anything, and it differs from
  // case to case.
  run_cases(
      p, m_vt, "sha256", cases, [](size_t i) { return fmt::format("{:064x}", i + 1); },
      [&](const std::string& v) { return m_vt.base() + "/api/v3/files/" + v; }, "vt-key-1");
  for (const auto& seen : m_vt.seen()) {
    EXPECT_EQ(seen.method, "GET");
    EXPECT_TRUE(seen.target.starts_with("/api/v3/files/")) << seen.target;
    EXPECT_EQ(seen.key, "vt-key-1");
    EXPECT_EQ(seen.user_agent, "VorNE-TI/0.1");
  }
  EXPECT_EQ(m_vt.seen().size(), cases.size());
}

TEST_F(VtProviderTest, TypesAndAddressesByIndicator) {
  // A date of 0 is a real date, not a missing one: it must show as 1970-01-01. The modification
  // date of 5 must not turn up as the last date, which stays unset.
  m_vt.reply("8.8.8.8", MockVirusTotal::ip(2, R"("whois_date": 0, "last_modification_date": 5, )"));
  // The ip() builder serves a domain here as well; what differs is the date field, creation_date,
  // where 946684800 is the start of the year 2000.
  m_vt.reply("example.com", MockVirusTotal::ip(0, R"("creation_date": 946684800, )"));
  VtProvider p = provider();
  testing::internal::CaptureStderr();
  EXPECT_EQ(
      shown(p.lookup("8.8.8.8", "ip").get()),
      "score=10 hits=2 first=1970-01-01T00:00:00+00:00 last=- uh_first=- status=- count=- tags=- ref=-");
  EXPECT_EQ(shown(p.lookup("example.com", "domain").get()),
            "score=0 hits=0 first=2000-01-01T00:00:00+00:00 last=- uh_first=- status=- count=- tags=- ref=-");
  EXPECT_EQ(shown(p.lookup(std::string(40, 'c'), "sha1").get()), "skipped");
  EXPECT_EQ(shown(p.lookup(std::string(32, 'd'), "md5").get()), "skipped");
  (void)testing::internal::GetCapturedStderr();
  std::vector<std::string> targets;
  for (const auto& seen : m_vt.seen()) {
    targets.push_back(seen.target);
  }
  // The order is fixed because each get() finishes before the next lookup begins. All three hash
  // lengths share the files path.
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/v3/ip_addresses/8.8.8.8", "/api/v3/domains/example.com",
                                               "/api/v3/files/" + std::string(40, 'c'),
                                               "/api/v3/files/" + std::string(32, 'd')}));
}

TEST_F(VtProviderTest, NoRequestWithoutKeyTypeOrShape) {
  struct Case {
    std::string key;
    std::string type;
    std::string value;
    std::string err;
  };
  const std::string hash(64, 'a');
  // Two kinds of refusal. An empty or blank key and a type that is not handled, including "IP" in
  // capitals, are skipped without a word. A known type with a value of the wrong shape prints one
  // line, where the value is quoted and its CR and LF are escaped so that it cannot break the
  // line. Without the shape check, the slashes and dots would become part of the request path.
  const std::vector<Case> cases = {
      {"", "sha256", hash, ""},
      {"   ", "ip", "8.8.8.8", ""},
      {"k", "url", "http://bad.example/", ""},
      {"k", "email", "a@b.example", ""},
      {"k", "cve", "CVE-2024-1234", ""},
      {"k", "IP", "8.8.8.8", ""},
      {"k", "ip", "8.8.8.8/../../users/me",
       "[!] VT lookup skipped for (ip \"8.8.8.8/../../users/me\"): not a valid ip value\n"},
      {"k", "domain", "evil.example\r\nX: 1",
       "[!] VT lookup skipped for (domain \"evil.example\\r\\nX: 1\"): not a valid domain value\n"},
      {"k", "md5", "../../../../elsewhere",
       "[!] VT lookup skipped for (md5 \"../../../../elsewhere\"): not a valid md5 value\n"},
  };
  // A new provider for each case, because the key is fixed when it is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value);
    VtProvider p = provider(c.key);
    testing::internal::CaptureStderr();
    EXPECT_EQ(shown(p.lookup(c.value, c.type).get()), "skipped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  // Checked once after the loop: a single request from any case would show up here.
  EXPECT_TRUE(m_vt.seen().empty());
}

// The key stays with the service: a redirect on the same server is followed, one to another is
// refused before anything is sent there.
TEST_F(VtProviderTest, RedirectsStayOnTheService) {
  const std::string moved(64, '1');
  const std::string target(64, '2');
  const std::string away(64, '3');
  // The location is a bare path, which the client has to resolve against the address it asked.
  m_vt.reply(moved, {301, "", "application/json", 0ms, "/api/v3/files/" + target});
  m_vt.reply(target, MockVirusTotal::file(1, 0));
  m_vt.reply(away, {302, "", "application/json", 0ms, m_elsewhere.base() + "/api/v3/files/" + target});
  VtProvider p = provider();
  testing::internal::CaptureStderr();
  // One malicious hit gives 5 points, which shows that the answer came from the redirect's target.
  EXPECT_TRUE(shown(p.lookup(moved, "sha256").get()).starts_with("score=5 hits=1 "));
  std::string refused = shown(p.lookup(away, "sha256").get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(refused.starts_with("http error: error sending request for url")) << refused;
  EXPECT_NE(refused.find("redirect to another host refused"), std::string::npos) << refused;
  // A refused redirect must leave no status line for the value it was asked about.
  EXPECT_EQ(err.find("sha256 " + away), std::string::npos) << err;
  EXPECT_TRUE(m_elsewhere.seen().empty());
  // Three requests: the moved address, its target and the one sent away. The ASSERT also protects
  // the index below, where entry 1 is the followed request and must carry the key again.
  ASSERT_EQ(m_vt.seen().size(), 3u);
  EXPECT_EQ(m_vt.seen()[1].key, "vt-key-1");
}

class UrlhausProviderTest : public testing::Test {
 protected:
  // The variable is set only while the configuration is built and is put back on return. The
  // provider must therefore hold the address itself, since its lookups run later.
  UrlhausProvider provider(std::string key = "uh-key-1") {
    test::ScopedEnv env{{"URLHAUS_BASE", m_uh.base()}};
    return UrlhausProvider(urlhaus_config_with_key(std::move(key), k_timeout));
  }
  MockUrlhaus m_uh;
  MockUrlhaus m_elsewhere;
};

TEST_F(UrlhausProviderTest, AnswersTurnIntoOutcomesAndLines) {
  // Only an answer whose query_status could be read prints a line; the failures below expect none.
  const std::string ok_line = "[urlhaus] url {v} -> query_status=ok\n";
  // The statuses part ways here: 401 is an error naming the setting to check, 403 is skipped, and
  // 429 and 500 are errors with their class and the address. An HTML page, a 204 and a body of
  // white space are skipped too, although their status is a success. "no_results" differs from a
  // skip: it is a result with no field set. The "no tags" pattern stops at "ref=", so it does not
  // check the reference itself.
  std::vector<ProviderCase> cases = {
      {"listed", MockUrlhaus::url_ok(R"(["elf", "mirai"])"),
       "score=- hits=- first=- last=- uh_first=2024-01-02 03:04:05 UTC status=online count=- "
       "tags=[elf,mirai] "
       "ref=https://urlhaus.example/url/2804123/",
       ok_line},
      {"no tags", MockUrlhaus::url_ok("null"),
       "score=- hits=- first=- last=- uh_first=2024-01-02 03:04:05 UTC status=online count=- tags=- ref=",
       ok_line},
      {"no results", MockUrlhaus::no_results(),
       "score=- hits=- first=- last=- uh_first=- status=- count=- tags=- ref=-",
       "[urlhaus] url {v} -> query_status=no_results\n"},
      {"401", MockUrlhaus::unauthorized(), "bad http status: 401 Unauthorized (check URLHAUS_AUTH_KEY)", ""},
      {"403", {403, R"({"query_status": "forbidden"})"}, "skipped", ""},
      {"500",
       {500, "oops", "text/plain"},
       "bad http status: HTTP status server error (500 Internal Server Error) for url ({addr})",
       ""},
      {"429",
       {429, R"({"query_status": "rate_limited"})"},
       "bad http status: HTTP status client error (429 Too Many Requests) for url ({addr})",
       ""},
      {"html page", {200, "  \n<!DOCTYPE html><html>maintenance</html>", "text/html"}, "skipped", ""},
      {"204", {204, ""}, "skipped", ""},
      {"blank body", {200, " \r\n\t "}, "skipped", ""},
      {"bad json", {200, R"({"query_status": "ok", )"}, "json decode error: ", ""},
      {"no query_status",
       {200, R"({"url_status": "online", "date_added": "d", "tags": []})"},
       "json decode error: missing field `query_status`",
       ""},
      {"redirect elsewhere",
       {302, "", "application/json", 0ms, "http://127.0.0.2:9/v1/url/"},
       "http error: error sending request for url ({addr}): redirect to another host refused",
       ""},
  };
  for (ProviderCase& c : transfer_cases()) {
    cases.push_back(std::move(c));
  }
  UrlhausProvider p = provider();
  // The values hold ?, = and & on purpose, so that the form encoding is put to the test. The
  // address is the same for every case because the value travels in the body.
  run_cases(
      p, m_uh, "url", cases, [](size_t i) { return fmt::format("http://bad{}.example/x.exe?a=1&b=2", i); },
      [&](const std::string&) { return m_uh.base() + "/v1/url/"; }, "uh-key-1");
  auto seen = m_uh.seen();
  // Equal sizes also show that the refused redirect did not come back here as a further request.
  // Entry 0 belongs to the first case, since the lookups run one after another.
  ASSERT_EQ(seen.size(), cases.size());
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/url/");
  EXPECT_EQ(seen[0].key, "uh-key-1");
  // Unless & is sent as %26, the part after it would be read as a second form field and the value
  // would end at "a=1".
  EXPECT_EQ(seen[0].body, "url=http%3A%2F%2Fbad0.example%2Fx.exe%3Fa%3D1%26b%3D2");
}

TEST_F(UrlhausProviderTest, EndpointsAndFieldsByType) {
  // The count arrives as a JSON string and must become a number: "12" gives 12, null leaves it
  // unset, and "1 2" is an error for the whole lookup.
  m_uh.reply("1.2.3.4", MockUrlhaus::host_ok(R"("2023-05-01 10:00:00 UTC")", R"("12")"));
  m_uh.reply("bad.example", MockUrlhaus::host_ok("null", "null"));
  m_uh.reply("h.example", MockUrlhaus::host_ok(R"("f")", R"("1 2")"));
  m_uh.reply(std::string(64, 'e'), MockUrlhaus::payload_ok(R"("2022-01-01 00:00:00")"));
  m_uh.reply(std::string(32, 'f'), MockUrlhaus::payload_ok("null"));
  struct Case {
    std::string type;
    std::string value;
    std::string outcome;
    std::string target;  // empty: no request
    std::string body;
  };
  // Four type names lead to the host endpoint, and the two hash types lead to payload, each with a
  // form field of its own. Payload results carry the fixed status "payload" and no reference. The
  // host without a stored reply gets "no_results", hence a result with nothing set. The last four
  // types send nothing; "URL" is among them because type names are matched by case.
  const std::vector<Case> cases = {
      {"ip", "1.2.3.4",
       "score=- hits=- first=- last=- uh_first=2023-05-01 10:00:00 UTC status=- count=12 tags=- "
       "ref=https://urlhaus.example/host/h/",
       "/v1/host/", "host=1.2.3.4"},
      {"domain", "bad.example",
       "score=- hits=- first=- last=- uh_first=- status=- count=- tags=- ref=https://urlhaus.example/host/h/",
       "/v1/host/", "host=bad.example"},
      {"fqdn", "h.example", "json decode error: url_count: invalid count string \"1 2\"", "/v1/host/",
       "host=h.example"},
      {"hostname", "nothing.example",
       "score=- hits=- first=- last=- uh_first=- status=- count=- tags=- ref=-", "/v1/host/",
       "host=nothing.example"},
      {"sha256", std::string(64, 'e'),
       "score=- hits=- first=- last=- uh_first=2022-01-01 00:00:00 status=payload count=3 tags=- ref=-",
       "/v1/payload/", "sha256_hash=" + std::string(64, 'e')},
      {"md5", std::string(32, 'f'),
       "score=- hits=- first=- last=- uh_first=- status=payload count=3 tags=- ref=-", "/v1/payload/",
       "md5_hash=" + std::string(32, 'f')},
      {"sha1", std::string(40, '0'), "skipped", "", ""},
      {"email", "a@b.example", "skipped", "", ""},
      {"cve", "CVE-2024-1", "skipped", "", ""},
      {"URL", "http://x/", "skipped", "", ""},
  };
  UrlhausProvider p = provider();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The record grows over all the cases, so each one is measured against the count just before
    // its lookup.
    size_t before = m_uh.seen().size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(shown(p.lookup(c.value, c.type).get()), c.outcome);
    std::string err = testing::internal::GetCapturedStderr();
    auto seen = m_uh.seen();
    if (c.target.empty()) {
      EXPECT_EQ(seen.size(), before);
      EXPECT_EQ(err, "");
      continue;
    }
    // Must be an ASSERT: back() below needs at least one entry, and it has to be the one this case
    // added.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().target, c.target);
    EXPECT_EQ(seen.back().body, c.body);
  }
}

TEST_F(UrlhausProviderTest, KeyAndBaseSettings) {
  // An empty key says so once, at construction; a blank one says nothing; neither sends anything.
  testing::internal::CaptureStderr();
  // Both are built while stderr is captured, since the notice comes from construction. Comparing
  // the full text afterwards shows that it came once, and only from the empty key.
  UrlhausProvider empty = provider("");
  UrlhausProvider blank = provider(" \t");
  EXPECT_EQ(shown(empty.lookup("http://x/", "url").get()), "skipped");
  EXPECT_EQ(shown(blank.lookup("1.2.3.4", "ip").get()), "skipped");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data\n");
  EXPECT_TRUE(m_uh.seen().empty());

  // An empty URLHAUS_BASE is used as it stands: the address is no URL.
  test::ScopedEnv env{{"URLHAUS_BASE", ""}};
  // The address is put together from an empty base and "/v1/url/", which leaves a path with no
  // host, so the lookup fails before anything is sent.
  UrlhausProvider nowhere(urlhaus_config_with_key("k", 300ms));
  EXPECT_EQ(shown(nowhere.lookup("http://x/", "url").get()),
            "http error: invalid URL (/v1/url/): relative URL without a base");
  // Unset is not the same as empty: only now does the public address apply. The three guards in
  // this test are nested and undo themselves in reverse order, each putting back what the one
  // before it had set.
  test::ScopedEnv unset{{"URLHAUS_BASE", std::nullopt}};
  EXPECT_EQ(urlhaus_config_with_key("k").base_url, "https://urlhaus-api.abuse.ch");
  // The base is not trimmed: its final slash and the path's first one both stay, which gives
  // //v1/url/ in the request.
  test::ScopedEnv slash{{"URLHAUS_BASE", m_uh.base() + "/"}};
  UrlhausProvider doubled(urlhaus_config_with_key("k", 300ms));
  // The service has nothing at the doubled slash.
  EXPECT_EQ(shown(doubled.lookup("http://x/", "url").get()),
            fmt::format("bad http status: HTTP status client error (404 Not Found) for url ({}//v1/url/)",
                        m_uh.base()));
}

}  // namespace
}  // namespace vt::enrich
