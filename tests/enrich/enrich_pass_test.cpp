// The enrich-iocs pass against both stand-in services, on a test database and the test clock.
#include "engine/enrich/enrich_pass.hpp"
#include "shared/secret_store.hpp"
#include "tests/enrich/mock_services.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_clock.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

namespace vt::enrich {
namespace {

using namespace std::chrono_literals;
using test::MockReply;
using test::MockUrlhaus;
using test::MockVirusTotal;

// Holds the pass's return value beside its two captured streams, so that a test can check them
// after the capture has ended.
struct PassRun {
  Result<void> result;
  std::string out;
  std::string err;
};

// GoogleTest builds a new fixture for each test, so requests, rows and recorded sleeps start empty
// every time. Within one test they add up over several runs, and tests that run the pass twice
// have to allow for that.
class EnrichPassTest : public testing::Test {
 protected:
  EnrichPassTest()
      : m_env{{"VT_API_KEY", "vt-key"},          {"URLHAUS_AUTH_KEY", "uh-key"},
              {"URLHAUS_API_KEY", std::nullopt}, {"VORNE_VT_BASE", m_vt.base()},
              {"URLHAUS_BASE", m_uh.base()},     {"XDG_CONFIG_HOME", m_home.path().string()}} {}

  void SetUp() override { m_item = m_db.add_item("https://src.example/a"); }

  // An item of 0 stands for the fixture's own item. A failed ASSERT in here leaves this helper but
  // not the test that called it.
  void add_ioc(const std::string& type, const std::string& value, int64_t item = 0) {
    auto st = m_db.db().prepare("INSERT INTO iocs(item_id, type, value) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(st && st->bind(1, item ? item : m_item).bind(2, type).bind(3, value).run());
  }

  // Runs the pass through its full entry point, with key lookup and real requests to the mock
  // services. The result is stored before it is judged, so both captures are ended even when the
  // pass returns an error.
  PassRun run() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Result<void> r = enrich_pending_iocs(m_db.db(), {m_clock, m_config.path(), 1s, 1s});
    std::string out = testing::internal::GetCapturedStdout();
    return {std::move(r), std::move(out), testing::internal::GetCapturedStderr()};
  }

  // One row of ioc_enrichment as text: vt_score|vt_hits|first_seen|urlhaus_hit|urlhaus_tags, NULL as "-".
  std::string row(const std::string& value, const std::string& type) {
    // After the last separator come two flags: enriched_at is set, and last_seen is NULL. "11" is
    // thus a stamped row without a last date. Each column needs COALESCE, because joining a NULL
    // with || would turn the whole text into NULL.
    auto st = m_db.db().prepare(
        "SELECT COALESCE(vt_score, '-') || '|' || COALESCE(vt_hits, '-') || '|' || COALESCE(first_seen, '-') "
        "|| '|' "
        "|| COALESCE(urlhaus_hit, '-') || '|' || COALESCE(urlhaus_tags, '-') || '|' || (enriched_at IS NOT "
        "NULL) "
        "|| (last_seen IS NULL) FROM ioc_enrichment WHERE ioc = ?1 AND ioc_type = ?2");
    st->bind(1, value).bind(2, type);
    auto has = st->step();
    return has && *has ? st->get_text(0) : "<none>";
  }

  std::vector<std::string> vt_values() const {
    std::vector<std::string> v;
    for (const auto& s : m_vt.seen()) {
      v.push_back(s.target.substr(s.target.rfind('/') + 1));
    }
    return v;
  }

  MockVirusTotal m_vt;
  MockUrlhaus m_uh;
  test::TempDir m_home;
  test::TempDir m_config;
  // Must stay below the mock services and the directories. Members are built in the order of
  // declaration, and the initialiser of this one reads m_vt, m_uh and m_home.
  test::ScopedEnv m_env;
  test::TestDb m_db;
  test::TestClock m_clock;
  int64_t m_item = 0;
};

const std::string k_gate = "No VT or URLHaus API keys configured; skipping IOC enrichment.\n";
const std::string k_info =
    "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data\n";

// The pass runs when a key is found where the providers look (environment or key store), and
// for the gate's own URLHAUS_API_KEY; each provider uses its own key.
TEST_F(EnrichPassTest, GateOpensOnAnyResolvableKey) {
  struct Case {
    const char* name;
    std::optional<std::string> vt_env, uh_env, uh_api_env;
    std::optional<std::string> vt_stored, uh_stored;
    bool gated;
    std::string vt_key_seen, uh_key_seen;  // empty: no request to that service
  };
  // A key made of blanks counts as missing, both in the environment and in the store.
  // URLHAUS_API_KEY opens the gate but is not used by the URLhaus provider, so that case runs the
  // pass and neither service is asked.
  const std::vector<Case> cases = {
      {"no key anywhere", {}, {}, {}, {}, {}, true, "", ""},
      {"blank environment keys", " \t", "  ", " ", {}, {}, true, "", ""},
      {"vt key in the environment", "vt-env", {}, {}, {}, {}, false, "vt-env", ""},
      // Taken untrimmed; the header's own blanks around it are not part of its value on the wire.
      {"vt key with blanks around it", " vt-env ", {}, {}, {}, {}, false, "vt-env", ""},
      {"urlhaus auth key in the environment", {}, "uh-env", {}, {}, {}, false, "", "uh-env"},
      {"the gate's own urlhaus variable", {}, {}, "gate-only", {}, {}, false, "", ""},
      {"vt key only in the store", {}, {}, {}, "vt-stored", {}, false, "vt-stored", ""},
      {"urlhaus key only in the store", {}, {}, {}, {}, "uh-stored", false, "", "uh-stored"},
      {"environment wins over the store",
       "vt-env",
       {},
       {},
       "vt-stored",
       "uh-stored",
       false,
       "vt-env",
       "uh-stored"},
      {"blank stored keys", {}, {}, {}, "   ", " ", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Store, database and clock are new for each case, so a key or an enriched row from one case
    // cannot affect the next.
    test::TempDir config;
    if (c.vt_stored) {
      ASSERT_TRUE(secrets::set_vt_api_key(*c.vt_stored, config.path()));
    }
    if (c.uh_stored) {
      ASSERT_TRUE(secrets::set_urlhaus_auth_key(*c.uh_stored, config.path()));
    }
    test::TestDb db;
    int64_t item = db.add_item("https://src.example/gate");
    ASSERT_TRUE(db.db().exec(
        fmt::format("INSERT INTO iocs(item_id, type, value) VALUES ({}, 'ip', '1.2.3.4')", item)));
    // A variable without a value here has to hide the one the fixture has set; otherwise "vt-key"
    // would open the gate in the cases that expect it closed.
    test::ScopedEnv env{
        {"VT_API_KEY", c.vt_env}, {"URLHAUS_AUTH_KEY", c.uh_env}, {"URLHAUS_API_KEY", c.uh_api_env}};
    // The mock services keep their requests over all cases, so each case looks at the growth since
    // this point.
    size_t vt_before = m_vt.seen().size();
    size_t uh_before = m_uh.seen().size();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    test::TestClock clock;
    Result<void> r = enrich_pending_iocs(db.db(), {clock, config.path(), 1s, 1s});
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r);
    EXPECT_EQ(out, c.gated ? k_gate : "");
    // One indicator is pending, so an open gate means exactly one pause, even when no provider
    // sends a request. A closed gate ends the pass before the first pause.
    EXPECT_EQ(clock.sleeps().size(), c.gated ? 0u : 1u);
    // The URLhaus provider says once that it has no key, when the pass runs without one.
    EXPECT_EQ(err.find(k_info) != std::string::npos, !c.gated && c.uh_key_seen.empty());
    auto vt = m_vt.seen();
    auto uh = m_uh.seen();
    ASSERT_EQ(vt.size() - vt_before, c.vt_key_seen.empty() ? 0u : 1u);
    ASSERT_EQ(uh.size() - uh_before, c.uh_key_seen.empty() ? 0u : 1u);
    if (!c.vt_key_seen.empty()) {
      EXPECT_EQ(vt.back().key, c.vt_key_seen);
    }
    if (!c.uh_key_seen.empty()) {
      EXPECT_EQ(uh.back().key, c.uh_key_seen);
    }
    // Neither stream may show a key that was sent. Empty entries are left out because find would
    // report them in any text.
    for (const auto& key : {c.vt_key_seen, c.uh_key_seen}) {
      if (!key.empty()) {
        EXPECT_EQ(out.find(key), std::string::npos);
        EXPECT_EQ(err.find(key), std::string::npos);
      }
    }
  }
}

// Each case is one indicator with the two services' answers and the row the merge rules give.
TEST_F(EnrichPassTest, RowsFollowTheMergeRules) {
  const std::string h1(64, '1'), h2(64, '2'), h3(64, '3'), m1(32, 'a'), m2(32, 'b'), s1(40, 'c');
  const std::string vt_addr = m_vt.base() + "/api/v3/";
  struct Case {
    std::string type;
    std::string value;
    std::optional<MockReply> vt;  // none: the service's not-found answer
    std::optional<MockReply> uh;  // none: no_results
    std::string row;
    std::string err;  // an "Enrich failed" line the run must print
  };
  const std::vector<Case> cases = {
      {"sha256", h1, MockVirusTotal::file(3, 2), MockUrlhaus::payload_ok(R"("2019-01-01 00:00:00")"),
       "25|5|2019-01-01 00:00:00|1|-|11", ""},
      {"sha256", h2, MockVirusTotal::file(0, 0), {}, "0|0|2020-05-19T18:33:42+00:00|-|-|11", ""},
      {"url",
       "http://bad.example/a.exe",
       {},
       MockUrlhaus::url_ok(R"(["elf", "mirai"])"),
       "-|-|2024-01-02 03:04:05 UTC|1|elf,mirai|11",
       ""},
      {"url",
       "http://bad.example/b.exe",
       {},
       MockUrlhaus::url_ok("[]"),
       "-|-|2024-01-02 03:04:05 UTC|1||11",
       ""},
      {"ip", "10.0.0.1", {}, {}, "<none>", ""},
      {"ip", "10.0.0.2", MockVirusTotal::wrong_key(),
       MockUrlhaus::host_ok(R"("2023-05-01 10:00:00 UTC")", "3"), "-|-|2023-05-01 10:00:00 UTC|1|-|11",
       "Enrich failed for (ip 10.0.0.2), src#0: http error: VT 401 Unauthorized " + vt_addr +
           "ip_addresses/10.0.0.2\n"},
      {"md5", m1, MockVirusTotal::quota(), MockUrlhaus::payload_ok("null"), "<none>", ""},
      {"sha1",
       s1,
       MockReply{200, "{not json"},
       {},
       "<none>",
       "Enrich failed for (sha1 " + s1 + "), src#0: json decode error: "},
      {"sha256", h3, MockReply{200, std::string(33 * 1024 * 1024, ' '), "application/octet-stream"},
       MockReply{500, "boom", "text/plain"}, "<none>",
       "Enrich failed for (sha256 " + h3 +
           "), src#1: bad http status: HTTP status server error (500 Internal Server Error)"},
      {"md5", m2, MockReply{200, "{}", "application/json", 1500ms},
       MockUrlhaus::payload_ok(R"("2021-01-01")"), "-|-|2021-01-01|1|-|11",
       "Enrich failed for (md5 " + m2 + "), src#0: http error: error sending request"},
      {"ip", "10.0.0.3",
       MockReply{302, "", "application/json", 0ms, "http://127.0.0.2:9/api/v3/ip_addresses/10.0.0.3"},
       MockUrlhaus::host_ok(R"("2022-02-02")", "null"), "-|-|2022-02-02|1|-|11",
       "redirect to another host refused"},
  };
  for (const Case& c : cases) {
    add_ioc(c.type, c.value);
    if (c.vt) {
      m_vt.reply(c.value, *c.vt);
    }
    if (c.uh) {
      m_uh.reply(c.value, *c.uh);
    }
  }
  // All indicators go through a single pass, so each failing one also has to leave its neighbours'
  // rows intact.
  PassRun r = run();
  ASSERT_TRUE(r.result) << r.result.error().message();
  EXPECT_EQ(r.out, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value);
    EXPECT_EQ(row(c.value, c.type), c.row);
    // An empty text means that nothing is checked, not that nothing was printed; the quota case
    // therefore makes no statement about its output.
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(r.err.find("vt-key"), std::string::npos);
  EXPECT_EQ(r.err.find("uh-key"), std::string::npos);
  // The pause is the same 16 s for every indicator, whether it was stored, failed or not found.
  EXPECT_EQ(m_clock.sleeps(), std::vector<std::chrono::milliseconds>(cases.size(), 16s));

  // What stored nothing is offered again; what was stored is not.
  const size_t first_run = m_vt.seen().size();
  PassRun again = run();
  ASSERT_TRUE(again.result);
  std::vector<std::string> asked = vt_values();
  // The mock still holds the first run's requests, and they have to go so that the second run's
  // remain.
  asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(first_run));
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
            (std::set<std::string>{"10.0.0.1", m1, s1, h3}));
}

// The entries added after the 75 addresses are newer than those. If one of them were selected by
// mistake, it would take a place among the 70 and show up in the comparison.
TEST_F(EnrichPassTest, SelectionTakesTheNewest70PendingOfTheFiveTypes) {
  int64_t junk = m_db.add_item("https://src.example/junk");
  ASSERT_TRUE(m_db.db().exec(fmt::format("UPDATE items SET is_junk = 1 WHERE id = {}", junk)));
  int64_t other = m_db.add_item("https://src.example/other");
  for (int n = 0; n < 75; ++n) {
    add_ioc("ip", fmt::format("10.1.0.{}", n));
  }
  add_ioc("ip", "10.1.0.74", other);  // the same value in a second item is asked once
  // This domain is pending but not selected, although a domain does have a VT lookup address.
  // Being able to look up a type is not enough for the pass to choose it.
  add_ioc("domain", "pending.example");
  add_ioc("email", "a@pending.example");
  add_ioc("ip", "10.9.9.9", junk);
  add_ioc("ip", "10.8.8.8");
  // Any row in ioc_enrichment takes an indicator out of the selection, here one with nothing but a
  // hit count.
  ASSERT_TRUE(
      m_db.db().exec("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('10.8.8.8', 'ip', 1)"));

  PassRun r = run();
  ASSERT_TRUE(r.result);
  std::vector<std::string> want;
  // Newest first, from 74 down to 5, makes 70 values; 0 to 4 stay pending. Counting 74 twice would
  // push 5 out of the list.
  for (int n = 74; n >= 5; --n) {
    want.push_back(fmt::format("10.1.0.{}", n));
  }
  EXPECT_EQ(vt_values(), want);
  EXPECT_EQ(m_uh.seen().size(), 70u);
  EXPECT_EQ(m_clock.sleeps().size(), 70u);
  // A new TestClock gives the starting time, so the difference is the sum of the pauses: 70 times
  // 16 s, or 1120 s.
  EXPECT_EQ(m_clock.now() - test::TestClock().now(), std::chrono::seconds(70 * 16));
}

// The fixture's keys open the gate, so it is the empty selection that ends the pass here, without
// a message, a request or a pause.
TEST_F(EnrichPassTest, EmptySelectionEndsAtOnce) {
  add_ioc("domain", "only.example");
  PassRun r = run();
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(m_clock.sleeps().empty());
  EXPECT_TRUE(m_vt.seen().empty());
}

// A run over a thousand pending indicators takes the first 70, pauses 16 s after each on the
// clock (never for real), and a failing indicator leaves the others to go on.
TEST_F(EnrichPassTest, ThousandPendingFailuresDoNotStopTheRun) {
  // One transaction around the loop saves a commit for each of the 1000 inserts.
  ASSERT_TRUE(m_db.db().exec("BEGIN"));
  for (int n = 0; n < 1000; ++n) {
    // Padding to 64 hex digits gives each number the shape of a sha256 and makes text order equal
    // to number order, which the MIN check below needs.
    const std::string value = fmt::format("{:064x}", n);
    add_ioc("sha256", value);
    // Every tenth indicator fails at both services, with a bad status at one and cut-off JSON at
    // the other. The rest get a VT answer with n % 7 malicious results, and zero hits are still
    // stored.
    if (n % 10 == 0) {
      m_vt.reply(value, {503, "busy", "text/plain"});
      m_uh.reply(value, {200, "{\"query_status\": "});
    } else {
      m_vt.reply(value, MockVirusTotal::file(n % 7, 0));
    }
  }
  ASSERT_TRUE(m_db.db().exec("COMMIT"));
  PassRun r = run();
  ASSERT_TRUE(r.result);
  EXPECT_EQ(m_clock.sleeps(), std::vector<std::chrono::milliseconds>(70, 16s));
  // The run takes 999 down to 930. Of these 930, 940 and so on up to 990 fail, which is 7, and 63
  // rows remain. The smallest stored value is 931, because 930 failed.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM ioc_enrichment"), 63);
  EXPECT_EQ(m_db.scalar("SELECT MIN(ioc) = printf('%064x', 931) FROM ioc_enrichment"), 1);
  size_t failed = 0;
  for (size_t at = r.err.find("Enrich failed"); at != std::string::npos;
       at = r.err.find("Enrich failed", at + 1)) {
    ++failed;
  }
  EXPECT_EQ(failed, 14u);  // both services, for each of the 7

  // The next run offers the 7 failed ones again, with 63 new ones of which 6 fail.
  PassRun next = run();
  ASSERT_TRUE(next.result);
  // The new ones are 929 down to 867, and 870 to 920 in steps of ten fail. That adds 63 - 6 = 57
  // rows; the 7 from before fail once more and add none.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM ioc_enrichment"), 63 + 57);
  // The clock keeps the pauses of both runs, 70 each.
  EXPECT_EQ(m_clock.sleeps().size(), 140u);
}

// Fake providers for what the services cannot be made to do on cue.
class FakeProvider final : public Enricher {
 public:
  explicit FakeProvider(std::function<EnrichOutcome(const std::string&)> f) : m_f(std::move(f)) {}
  // The function runs inside this call and its outcome is handed back as already finished. An
  // exception from it therefore leaves lookup itself, which is the path the throwing test needs.
  EnrichLookup lookup(const std::string& ioc, const std::string&) override {
    return finished_lookup(m_f(ioc));
  }
  std::string_view name() const override { return "fake"; }

 private:
  std::function<EnrichOutcome(const std::string&)> m_f;
};

TEST_F(EnrichPassTest, AThrowingLookupIsOneFailure) {
  add_ioc("ip", "10.0.0.1");
  add_ioc("ip", "10.0.0.2");
  auto vt = std::make_shared<FakeProvider>([](const std::string& ioc) -> EnrichOutcome {
    if (ioc == "10.0.0.2") {
      throw std::runtime_error("boom");
    }
    EnrichResult r;
    r.vt_hits = 1;
    return r;
  });
  auto none =
      std::make_shared<FakeProvider>([](const std::string&) -> EnrichOutcome { return EnrichResult{}; });
  testing::internal::CaptureStderr();
  // enrich_with takes the providers directly, so neither keys nor the mock services play a part
  // here.
  auto r = enrich_with(m_db.db(), {vt, none}, m_clock);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(err, "Enrich failed for (ip 10.0.0.2), src#0: other error: boom\n");
  // The hits are stored without a score: the merge does not work out a score from them.
  EXPECT_EQ(row("10.0.0.1", "ip"), "-|1|-|-|-|11");
  EXPECT_EQ(m_clock.sleeps().size(), 2u);
}

// Another writer stored the indicator between selection and store: values the new answer lacks
// are kept, enriched_at is renewed.
TEST_F(EnrichPassTest, ConflictKeepsOldValuesWhereTheNewAreMissing) {
  add_ioc("ip", "10.0.0.1");
  // A second connection to the test database plays the other writer.
  db::Database other = m_db.open();
  auto vt = std::make_shared<FakeProvider>([&](const std::string&) -> EnrichOutcome {
    // The lookup is the one place between selection and store where a test can step in. The insert
    // also depends on the pass holding no write lock during a lookup, as SQLite allows one writer
    // at a time. EXPECT is used because the lambda returns a value.
    EXPECT_TRUE(other.exec(
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, urlhaus_tags, last_seen, enriched_at) "
        "VALUES ('10.0.0.1', 'ip', 50, 10, 'old', 'kept', '2000-01-01 00:00:00')"));
    EnrichResult r;
    r.vt_hits = 3;
    return r;
  });
  auto r = enrich_with(m_db.db(), {vt}, m_clock);
  ASSERT_TRUE(r) << r.error().message();
  // The new hit count 3 replaces 10, while the old score 50 and the tags stay, so score and hits
  // can come from different answers. The final 0 shows that last_seen was kept.
  EXPECT_EQ(row("10.0.0.1", "ip"), "50|3|-|-|old|10");
  EXPECT_EQ(m_db.scalar("SELECT enriched_at > '2000-01-01 00:00:00' FROM ioc_enrichment"), 1);
}

// The addresses are added in reverse, so the pass takes .1, then .2, then .3. The first is stored,
// the second is refused by the trigger, and the third is never asked, hence two lookups.
TEST_F(EnrichPassTest, DatabaseErrorEndsThePassAndKeepsEarlierRows) {
  add_ioc("ip", "10.0.0.3");
  add_ioc("ip", "10.0.0.2");
  add_ioc("ip", "10.0.0.1");
  // RAISE(ABORT) makes the insert fail with this text, which has to reach the caller in the error
  // message.
  ASSERT_TRUE(
      m_db.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON ioc_enrichment WHEN NEW.ioc = '10.0.0.2' "
                     "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  size_t asked = 0;
  auto vt = std::make_shared<FakeProvider>([&](const std::string&) -> EnrichOutcome {
    ++asked;
    EnrichResult r;
    r.vt_score = 5;
    return r;
  });
  auto r = enrich_with(m_db.db(), {vt}, m_clock);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("refused by test"), std::string::npos) << r.error().message();
  EXPECT_EQ(asked, 2u);
  // The first row survives the later error, so the pass must not hold all its rows in one
  // transaction that is undone at the end.
  EXPECT_EQ(row("10.0.0.1", "ip"), "5|-|-|-|-|11");
  EXPECT_EQ(row("10.0.0.3", "ip"), "<none>");
}

}  // namespace
}  // namespace vt::enrich
