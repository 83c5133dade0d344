// The pure parts of enrichment: lookup addresses, answer readers, date merge and row merge.
#include "engine/enrich/enrich_pass.hpp"
#include "engine/enrich/urlhaus_answer.hpp"
#include "engine/enrich/vt_provider.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::enrich {
namespace {

using Opt = std::optional<std::string>;

// The base "B" comes back in front of each accepted address, so the expected texts show exactly
// what the lookup appends. A value that does not fit its type gives nullopt instead of being
// escaped, which keeps a slash, a question mark or a percent sign in an indicator from changing
// the request path. Types are matched exactly: "IP" is refused, and "url" has no address at all.
TEST(VtAddress, ValueMustHaveItsTypesShape) {
  const std::string sha256(64, 'a');
  struct Case {
    const char* type;
    std::string value;
    Opt address;
  };
  // The hash type fixes the length: 32 digits for md5, 40 for sha1, 64 for sha256. Thirty-two
  // digits under "sha256" are therefore refused although they would pass as md5. The 64-letter
  // domain label is one above the DNS limit of 63.
  const std::vector<Case> cases = {
      {"ip", "8.8.8.8", "B/api/v3/ip_addresses/8.8.8.8"},
      {"ip", "255.255.255.255", "B/api/v3/ip_addresses/255.255.255.255"},
      {"ip", "256.1.1.1", std::nullopt},
      {"ip", "1.2.3", std::nullopt},
      {"ip", "1.2.3.4.5", std::nullopt},
      {"ip", "1.2.3.4/../../files/x", std::nullopt},
      {"ip", "0001.2.3.4", std::nullopt},
      {"domain", "Evil-Host_1.example.com", "B/api/v3/domains/Evil-Host_1.example.com"},
      {"domain", "..", std::nullopt},
      {"domain", "a..b", std::nullopt},
      {"domain", "example.com/../../users/me", std::nullopt},
      {"domain", "example.com?x=1", std::nullopt},
      {"domain", "ex%2Fample", std::nullopt},
      {"domain", std::string(64, 'a') + ".com", std::nullopt},
      {"md5", std::string(32, 'F'), "B/api/v3/files/" + std::string(32, 'F')},
      {"md5", std::string(31, 'f'), std::nullopt},
      {"sha1", std::string(40, '0'), "B/api/v3/files/" + std::string(40, '0')},
      {"sha1", std::string(39, '0') + "g", std::nullopt},
      {"sha256", sha256, "B/api/v3/files/" + sha256},
      {"sha256", std::string(32, 'a'), std::nullopt},
      {"url", "http://x/", std::nullopt},
      {"IP", "8.8.8.8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.type, c.value));
    EXPECT_EQ(vt_lookup_address("B", c.type, c.value), c.address);
  }
}

// Unwraps an answer that is expected to be readable. ADD_FAILURE is used because the ASSERT macros
// cannot return from a function with a result; the empty result lets the caller's remaining checks
// run.
EnrichResult vt_result(std::string_view type, std::string_view body) {
  EnrichOutcome o = read_vt_answer(type, body);
  if (const auto* e = std::get_if<EnrichError>(&o)) {
    ADD_FAILURE() << fmt_enrich_error(*e);
    return {};
  }
  return std::get<EnrichResult>(o);
}

// Hits are malicious plus suspicious, and the score is five points a hit with a ceiling of 100: 3
// + 2 gives 5 and 25, while 30 would give 150 and is held at 100. There is no floor at zero, so -4
// hits give -20.
TEST(VtAnswer, ScoreFromEngineStatistics) {
  struct Case {
    std::string stats;
    std::optional<int32_t> hits;
    std::optional<int32_t> score;
  };
  // A count must be a JSON integer. 3.0, 1e1, a text and 2^63 each count as 0, so 3.0 beside
  // suspicious 1 leaves one hit. 2147483647 + 1 wraps to the smallest 32-bit value, and the score
  // stays at that value instead of wrapping again. An empty object gives 0 and 0, but statistics
  // that are no object leave both fields unset.
  const std::vector<Case> cases = {
      {R"({"malicious": 3, "suspicious": 2, "harmless": 60})", 5, 25},
      {R"({"malicious": 30})", 30, 100},
      {R"({"malicious": 19, "suspicious": 1})", 20, 100},
      {R"({"malicious": 19})", 19, 95},
      {R"({"malicious": 3.0, "suspicious": 1})", 1, 5},
      {R"({"malicious": 1e1})", 0, 0},
      {R"({"malicious": "3"})", 0, 0},
      {R"({"malicious": 9223372036854775808})", 0, 0},
      {R"({"malicious": 4294967299})", 3, 15},  // cut to 32 bits
      {R"({"malicious": -4})", -4, -20},
      {R"({"malicious": 2147483647, "suspicious": 1})", -2147483647 - 1, -2147483647 - 1},
      {R"({})", 0, 0},
      {R"([1, 2])", std::nullopt, std::nullopt},
      {R"(null)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stats);
    // The case's text is pasted in as raw JSON, so it can hold any value, not just an object. The
    // three closing braces end attributes, data and the answer itself.
    EnrichResult r =
        vt_result("sha256", R"({"data": {"attributes": {"last_analysis_stats": )" + c.stats + "}}}");
    EXPECT_EQ(r.vt_hits, c.hits);
    EXPECT_EQ(r.vt_score, c.score);
  }
  // Valid JSON without the expected members is an empty result and not an error, even when the
  // root is an array.
  EXPECT_EQ(vt_result("sha256", R"({"data": {"id": "x"}})"), EnrichResult{});
  EXPECT_EQ(vt_result("ip", R"([])"), EnrichResult{});
}

// The type decides which members are tried and in what order. For an ip, creation_date comes
// before whois_date; for a hash, creation_date is not used, which is why the md5 case has no first
// date.
TEST(VtAnswer, DatesByTypeFirstMemberThatGivesADateWins) {
  struct Case {
    const char* type;
    std::string attributes;
    Opt first;
    Opt last;
  };
  // A member that cannot be used is passed over for the next one: a text, a fraction such as 1.5,
  // or seconds beyond the year 9999. 253402300799 is the last second that still fits. Zero and
  // negative seconds are real dates, so -86400 gives the day before 1970.
  const std::vector<Case> cases = {
      {"sha256", R"("first_submission_date": 1709294400, "last_submission_date": 1709380800)",
       "2024-03-01T12:00:00+00:00", "2024-03-02T12:00:00+00:00"},
      {"md5", R"("last_analysis_date": 0, "creation_date": 5)", std::nullopt, "1970-01-01T00:00:00+00:00"},
      {"domain", R"("whois_date": 0, "last_update_date": 1.5, "last_analysis_date": 86400)",
       "1970-01-01T00:00:00+00:00", "1970-01-02T00:00:00+00:00"},
      {"ip", R"("creation_date": 946684800, "whois_date": 0)", "2000-01-01T00:00:00+00:00", std::nullopt},
      {"ip", R"("creation_date": "2020", "whois_date": -86400)", "1969-12-31T00:00:00+00:00", std::nullopt},
      {"ip", R"("creation_date": 99999999999999, "whois_date": 253402300799)", "9999-12-31T23:59:59+00:00",
       std::nullopt},
      {"sha1", R"("first_submission_date": 18446744073709551615)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    EnrichResult r = vt_result(c.type, R"({"data": {"attributes": {)" + c.attributes + "}}}");
    EXPECT_EQ(r.first_seen, c.first);
    EXPECT_EQ(r.last_seen, c.last);
    // Attributes without statistics leave the hits unset, unlike an empty statistics object, which
    // gives 0.
    EXPECT_FALSE(r.vt_hits);
  }
}

// The whole body has to be one JSON value. Text after a complete object is refused just like a
// cut-off one, and so is a byte order mark in front.
TEST(VtAnswer, BodyThatIsNotJsonIsAJsonError) {
  for (std::string_view body : {"", "<html>busy</html>", "{\"data\": ", "{} trailing", "\xEF\xBB\xBF{}"}) {
    SCOPED_TRACE(body);
    EnrichOutcome o = read_vt_answer("sha256", body);
    // This has to stop the test, because std::get on the wrong alternative in the next line would
    // throw.
    ASSERT_TRUE(std::holds_alternative<EnrichError>(o));
    EXPECT_EQ(std::get<EnrichError>(o).kind, EnrichError::Kind::json);
  }
}

TEST(Answers, NestingIsBounded) {
  // Builds an answer exactly that many levels deep: the three objects count as three and the
  // arrays supply the rest. The argument must be at least 3, since the unsigned subtraction would
  // wrap below that.
  auto nested = [](size_t levels) {
    return R"({"data": {"attributes": {"x": )" + std::string(levels - 3, '[') + std::string(levels - 3, ']') +
           "}}}";
  };
  EXPECT_TRUE(std::holds_alternative<EnrichResult>(read_vt_answer("md5", nested(k_answer_max_depth))));
  EnrichOutcome deep = read_vt_answer("md5", nested(k_answer_max_depth + 1));
  ASSERT_TRUE(std::holds_alternative<EnrichError>(deep));
  EXPECT_EQ(std::get<EnrichError>(deep),
            EnrichError::json("recursion limit exceeded (more than 128 levels)"));
  // The outer object is one level, so 127 arrays make 128 levels and pass, while 128 arrays make
  // 129 and fail. The member "x" is not part of the record, yet its depth still counts.
  EXPECT_TRUE(decode_url_resp(R"({"query_status": "ok", "x": )" + std::string(127, '[') +
                              std::string(127, ']') + "}"));
  EXPECT_FALSE(decode_url_resp(R"({"query_status": "ok", "x": )" + std::string(128, '[') +
                               std::string(128, ']') + "}"));
}

// A count may be an unsigned 64-bit number or a text of digits with at most one leading plus. Null
// and a missing member both mean no count, but an unusable value, the empty text included, makes
// the whole record fail to decode.
TEST(UrlhausAnswer, CountsAreNumbersOrDigitTexts) {
  struct Case {
    std::string url_count;  // the member's JSON text; empty leaves it out
    std::optional<uint64_t> count;
    bool decodes;
  };
  // 18446744073709551615 is the largest 64-bit value; one more is refused in both spellings
  // instead of wrapping to 0. 1e3 is refused although its value is whole.
  const std::vector<Case> cases = {
      {"12", 12, true},
      {R"("12")", 12, true},
      {R"("+12")", 12, true},
      {R"("18446744073709551615")", UINT64_MAX, true},
      {"18446744073709551615", UINT64_MAX, true},
      {"null", std::nullopt, true},
      {"", std::nullopt, true},
      {R"("18446744073709551616")", std::nullopt, false},
      {"18446744073709551616", std::nullopt, false},
      {R"("1 2")", std::nullopt, false},
      {R"("-3")", std::nullopt, false},
      {R"("+")", std::nullopt, false},
      {R"("++1")", std::nullopt, false},
      {R"("")", std::nullopt, false},
      {R"(" 1")", std::nullopt, false},
      {"-3", std::nullopt, false},
      {"1.5", std::nullopt, false},
      {"1e3", std::nullopt, false},
      {"true", std::nullopt, false},
      {"[1]", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url_count);
    std::string body = R"({"query_status": "ok")";
    if (!c.url_count.empty()) {
      body += R"(, "url_count": )" + c.url_count;
    }
    body += "}";
    // The same body goes through both decoders, so a change to the count rule in one of them shows
    // up here.
    auto host = decode_host_resp(body);
    auto payload = decode_payload_resp(body);
    ASSERT_EQ(host.has_value(), c.decodes);
    ASSERT_EQ(payload.has_value(), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(host->url_count, c.count);
      EXPECT_EQ(payload->url_count, c.count);
    } else {
      EXPECT_EQ(host.error().kind(), ErrorKind::parse);
    }
  }
}

// Known members may appear once and must have their type; unknown ones may repeat and hold
// anything. Names are case-sensitive and checked at the top level, so "Tags": 1 and the doubled
// "tags" inside "nested" do no harm. query_status is required as a text. Tags may be null as a
// whole, but not an element of the list.
TEST(UrlhausAnswer, RecordShapes) {
  struct Case {
    std::string body;
    bool decodes;
  };
  // Checked against the URL record; the rules are the same for all three.
  const std::vector<Case> cases = {
      {R"({"query_status": "ok", "tags": ["a", "b"], "extra": {"x": [1, 2]}, "extra": 5})", true},
      {R"({"query_status": "no_results", "tags": null, "url_status": null})", true},
      {R"({"url_status": "online", "date_added": "2024-01-01", "tags": []})", false},
      {R"({"query_status": null})", false},
      {R"({"query_status": 1})", false},
      {R"({"query_status": "ok", "query_status": "ok"})", false},
      {R"({"query_status": "ok", "tags": "elf"})", false},
      {R"({"query_status": "ok", "tags": ["elf", null]})", false},
      {R"({"query_status": "ok", "url_status": 1})", false},
      {R"({"query_status": "ok", "Tags": 1, "nested": {"tags": 1, "tags": 2}})", true},
      {R"(["ok"])", false},
      {R"({"query_status": "ok"} x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(decode_url_resp(c.body).has_value(), c.decodes);
  }
  // "virustotal" may be anything, but only once.
  EXPECT_TRUE(decode_payload_resp(R"({"query_status": "ok", "virustotal": [null, {"a": 1}]})"));
  EXPECT_FALSE(decode_payload_resp(R"({"query_status": "ok", "virustotal": 1, "virustotal": 2})"));
  EXPECT_FALSE(decode_host_resp(R"({"query_status": "ok", "firstseen": 5})"));
}

// Comparing whole results also catches a field that is filled but should not be. Dates are carried
// over as the service wrote them, with the trailing UTC.
TEST(UrlhausAnswer, OkAnswersFillTheirFields) {
  auto url = decode_url_resp(
      R"({"query_status": "ok", "url_status": "online", "date_added": "2024-01-02 03:04:05 UTC",
          "host": "h", "tags": ["elf", "mirai"], "urlhaus_reference": "ref"})");
  ASSERT_TRUE(url) << url.error().message();
  EnrichResult want;
  want.urlhaus_status = "online";
  want.urlhaus_first_seen = "2024-01-02 03:04:05 UTC";
  want.urlhaus_tags = std::vector<std::string>{"elf", "mirai"};
  want.urlhaus_reference = "ref";
  EXPECT_EQ(urlhaus_result(*url), want);

  // The text "7" becomes the number 7, and an empty tag list stays a present, empty list. A host
  // answer sets no urlhaus_status, even when its query status is ok.
  auto host = decode_host_resp(R"({"query_status": "ok", "firstseen": "f", "url_count": "7", "tags": []})");
  ASSERT_TRUE(host);
  want = {};
  want.urlhaus_first_seen = "f";
  want.urlhaus_url_count = 7;
  want.urlhaus_tags = std::vector<std::string>{};
  EXPECT_EQ(urlhaus_result(*host), want);

  // A payload answer gets the fixed status "payload". Without a signature its file type stands in,
  // and md5_hash is not carried into the result.
  auto payload = decode_payload_resp(R"({"query_status": "ok", "file_type": "exe", "lastseen": "l",
      "urlhaus_download": "d", "md5_hash": "m"})");
  ASSERT_TRUE(payload);
  want = {};
  want.urlhaus_status = "payload";
  want.urlhaus_last_seen = "l";
  want.urlhaus_signature = "exe";
  want.urlhaus_download = "d";
  EXPECT_EQ(urlhaus_result(*payload), want);
  payload->signature = "AgentTesla";
  EXPECT_EQ(urlhaus_result(*payload).urlhaus_signature, "AgentTesla");

  // Any other status carries nothing, whatever the answer holds.
  url->query_status = "OK";
  EXPECT_EQ(urlhaus_result(*url), EnrichResult{});
  host->query_status = "no_results";
  EXPECT_EQ(urlhaus_result(*host), EnrichResult{});
  payload->query_status = "";
  EXPECT_EQ(urlhaus_result(*payload), EnrichResult{});
}

// The smaller text wins, which is not the same as the earlier moment. In the second case both
// dates agree up to the day, so the separator decides and 09:00 replaces 08:00. A missing date
// never beats a present one.
TEST(KeepEarlierDate, RawTextsAreCompared) {
  struct Case {
    Opt first;
    Opt urlhaus;
    Opt want;
  };
  const std::vector<Case> cases = {
      {"2021-05-01T00:00:00+00:00", "2020-01-01 10:00:00", "2020-01-01 10:00:00"},
      {"2021-05-01T08:00:00+00:00", "2021-05-01 09:00:00", "2021-05-01 09:00:00"},  // a blank sorts before T
      {"2019-01-01T00:00:00+00:00", "2020-01-01", "2019-01-01T00:00:00+00:00"},
      {"2020-01-01", "2020-01-01 00:00", "2020-01-01"},  // a prefix is the smaller
      {"same", "same", "same"},
      {std::nullopt, "2020-01-01", "2020-01-01"},
      {"2020", std::nullopt, "2020"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"\xC3\xA9", "z", "z"},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.first.value_or("-"), c.urlhaus.value_or("-")));
    EnrichResult r;
    r.first_seen = c.first;
    r.urlhaus_first_seen = c.urlhaus;
    keep_earlier_date(r);
    EXPECT_EQ(r.first_seen, c.want);
    // The merge writes to first_seen alone; the URLhaus date stays as it was.
    EXPECT_EQ(r.urlhaus_first_seen, c.urlhaus);
  }
}

// The position in the list identifies the provider: the first entry supplies the VT numbers, and
// the same position is printed as src#N. Reordering the providers would therefore change the rows.
TEST(MergeOutcomes, ProviderOrderDecidesWhoContributesWhat) {
  auto result = [](auto fill) {
    EnrichResult r;
    fill(r);
    return EnrichOutcome(r);
  };
  EnrichOutcome vt = result([](EnrichResult& r) {
    r.vt_score = 25;
    r.vt_hits = 5;
    r.first_seen = "2021-05-01T00:00:00+00:00";
    r.last_seen = "2024-01-01T00:00:00+00:00";
  });
  EnrichOutcome urlhaus = result([](EnrichResult& r) {
    r.urlhaus_first_seen = "2020-01-01 10:00:00";
    r.urlhaus_status = "online";
    r.urlhaus_tags = std::vector<std::string>{"elf", "mirai"};
  });
  struct Case {
    const char* name;
    std::vector<EnrichOutcome> outcomes;
    EnrichmentRow want;
    bool stored;
    std::string err;
  };
  // Skipped outcomes print nothing, while every other error prints one line and leaves the
  // remaining outcomes in use. A count of 0 still marks a hit, since its presence matters and not
  // its size.
  const std::vector<Case> cases = {
      {"both answer", {vt, urlhaus}, {25, 5, "2020-01-01 10:00:00", 1, "elf,mirai"}, true, ""},
      {"vt only",
       {vt, EnrichOutcome(EnrichResult{})},
       {25, 5, "2021-05-01T00:00:00+00:00", {}, {}},
       true,
       ""},
      {"vt fails, urlhaus dates",
       {EnrichError::http("VT 401 Unauthorized http://vt/x"), urlhaus},
       {{}, {}, "2020-01-01 10:00:00", 1, "elf,mirai"},
       true,
       "Enrich failed for (md5 v), src#0: http error: VT 401 Unauthorized http://vt/x\n"},
      {"vt skipped, urlhaus without a date",
       {EnrichError::skipped(), result([](EnrichResult& r) {
          // This is a hit, but it has neither VT numbers nor a first date and its tag text is
          // empty, so the row is not worth storing.
          r.urlhaus_status = "online";
          r.urlhaus_tags = std::vector<std::string>{};
        })},
       {{}, {}, {}, 1, ""},
       false,
       ""},
      {"a later provider's vt fields are ignored, its first_seen stands in",
       {EnrichError::skipped(), result([](EnrichResult& r) {
          // No urlhaus field is filled here, yet the row still gets urlhaus_hit 1.
          r.vt_score = 90;
          r.vt_hits = 18;
          r.first_seen = "2019";
        })},
       {{}, {}, "2019", 1, {}},
       true,
       ""},
      {"a count alone is a hit",
       {EnrichOutcome(EnrichResult{}), result([](EnrichResult& r) { r.urlhaus_url_count = 0; })},
       {{}, {}, {}, 1, {}},
       false,
       ""},
      {"signature and download are not hits",
       {EnrichOutcome(EnrichResult{}), result([](EnrichResult& r) {
          r.urlhaus_signature = "x";
          r.urlhaus_download = "d";
          r.urlhaus_last_seen = "l";
        })},
       {{}, {}, {}, {}, {}},
       false,
       ""},
      {"both fail",
       {EnrichError::json("expected value"),
        EnrichError::status("401 Unauthorized (check URLHAUS_AUTH_KEY)")},
       {},
       false,
       "Enrich failed for (md5 v), src#0: json decode error: expected value\n"
       "Enrich failed for (md5 v), src#1: bad http status: 401 Unauthorized (check URLHAUS_AUTH_KEY)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture has to be ended in each round before the next one starts, as GoogleTest allows
    // one stderr capture at a time.
    testing::internal::CaptureStderr();
    EnrichmentRow row = enrichment_row(merge_outcomes("v", "md5", c.outcomes));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(row.vt_score, c.want.vt_score);
    EXPECT_EQ(row.vt_hits, c.want.vt_hits);
    EXPECT_EQ(row.first_seen, c.want.first_seen);
    EXPECT_EQ(row.urlhaus_hit, c.want.urlhaus_hit);
    EXPECT_EQ(row.urlhaus_tags, c.want.urlhaus_tags);
    EXPECT_EQ(row.worth_storing(), c.stored);
  }
}

// These prefixes also appear in the "Enrich failed" lines after the src number, so changing one
// changes what a run prints. A skipped outcome has no detail text.
TEST(EnrichError, DisplayTexts) {
  EXPECT_EQ(fmt_enrich_error(EnrichError::skipped()), "skipped");
  EXPECT_EQ(fmt_enrich_error(EnrichError::http("t")), "http error: t");
  EXPECT_EQ(fmt_enrich_error(EnrichError::status("t")), "bad http status: t");
  EXPECT_EQ(fmt_enrich_error(EnrichError::json("t")), "json decode error: t");
  EXPECT_EQ(fmt_enrich_error(EnrichError::other("t")), "other error: t");
}

}  // namespace
}  // namespace vt::enrich
