// `enrich-iocs` through the built program, installed in a folder of its own so that its key
// store (config/secrets.json beside it) belongs to the test. No case reaches the 16-second pause.
#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "shared/secret_store.hpp"
#include "tests/cli_binary/workspace.hpp"
#include "tests/enrich/mock_services.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using EnvMap = std::map<std::string, std::optional<std::string>>;

class EnrichCli : public testing::Test {
 protected:
  void SetUp() override {
    fs::path built = vorne_ti_path();
    fs::copy_file(built, m_install.file("vorne-ti"));
    // The tables are made before the program runs. The connection is local to this function, so it
    // is released before a test starts the program.
    auto conn = db::Database::open(m_work.db.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::init_db(*conn));
  }

  RunResult run(EnvMap env = {}) {
    // try_emplace adds an entry only when the name is missing, so whatever a test passes in takes
    // precedence over these defaults.
    env.try_emplace("VORNE_TI_DB", m_work.db.string());
    env.try_emplace("XDG_CONFIG_HOME", m_home.path().string());
    env.try_emplace("VORNE_TI_REFERENCE_DIR", (fs::path(VT_SOURCE_DIR) / "assets" / "reference").string());
    env.try_emplace("VORNE_VT_BASE", m_vt.base());
    env.try_emplace("URLHAUS_BASE", m_uh.base());
    // The key names are entered with no value instead of being left out, and a test that passes
    // one of them keeps it.
    for (const char* name : {"VT_API_KEY", "URLHAUS_AUTH_KEY", "URLHAUS_API_KEY"}) {
      env.try_emplace(name, std::nullopt);
    }
    return run_program(m_install.file("vorne-ti").string(), {"enrich-iocs"},
                       RunOptions{env, m_work.dir.path()});
  }

  void exec(const std::string& sql) { m_work.exec(sql); }

  TempDir m_install;
  Workspace m_work;
  TempDir m_home;
  MockVirusTotal m_vt;
  MockUrlhaus m_uh;
};

TEST_F(EnrichCli, WithoutKeysTheGateSaysSoAndSucceeds) {
  exec(
      "INSERT INTO items(source, source_url, item_url) VALUES ('s', 'f', 'https://x/1');"
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '1.2.3.4')");
  // A key made of spaces must count as no key. The row inserted above is pending, so the empty
  // records below show that the gate stopped the pass, not a lack of work.
  for (const EnvMap& env : {EnvMap{}, EnvMap{{"VT_API_KEY", "   "}}}) {
    RunResult r = run(env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No VT or URLHaus API keys configured; skipping IOC enrichment.\n");
  }
  EXPECT_TRUE(m_vt.seen().empty());
  EXPECT_TRUE(m_uh.seen().empty());
}

// The database has its tables but no rows, so a configured key opens the gate and the pass finds
// nothing to look up.
TEST_F(EnrichCli, NothingPendingEndsAtOnceWithAKey) {
  RunResult r = run({{"URLHAUS_AUTH_KEY", "uh-key"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("No URLHAUS auth key"), std::string::npos) << r.err;
}

// A VirusTotal key kept only in the store opens the gate and is the one sent. The lookup runs,
// then a refusing trigger ends the pass with the database's error before any pause.
TEST_F(EnrichCli, KeyKeptOnlyInTheStoreIsUsed) {
  ::setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1);
  ASSERT_TRUE(secrets::set_vt_api_key("stored-vt-key", m_install.file("config")));
  ::unsetenv("XDG_CONFIG_HOME");
  const std::string hash(64, 'e');
  m_vt.reply(hash, MockVirusTotal::file(3, 2));
  exec(
      "INSERT INTO items(source, source_url, item_url) VALUES ('s', 'f', 'https://x/1');"
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'sha256', '" +
      hash +
      "');"
      "CREATE TRIGGER refuse BEFORE INSERT ON ioc_enrichment BEGIN SELECT RAISE(ABORT, 'refused here'); END");

  // No key is passed in the environment, so the stored one is the only source for the request
  // checked below.
  RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(m_vt.seen().size(), 1u);
  EXPECT_EQ(m_vt.seen()[0].key, "stored-vt-key");
  EXPECT_TRUE(m_uh.seen().empty());
  // Each line is searched for by itself, so other output may stand between them and their order is
  // not checked. The score of 25 comes from 3 + 2 hits.
  for (const std::string& line :
       {std::string(
            "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data\n"),
        fmt::format("[vt] sha256 {} -> http_status=200 OK\n", hash),
        fmt::format("[vt] sha256 {} -> vt_score=Some(25) vt_hits=Some(5)\n", hash),
        std::string("Error: refused here")}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("stored-vt-key"), std::string::npos);
}

}  // namespace
}  // namespace vt::test
