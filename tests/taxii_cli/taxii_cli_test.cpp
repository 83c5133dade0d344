// taxii-serve and taxii-ingest as a user runs them: the start checks, the start line, the key
// and database choices, a pull's lines and its exit statuses.

#include "shared/db.hpp"
#include "tests/cli_binary/run_program.hpp"
#include "tests/support/loopback_port.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/taxii_walk.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/taxii/mock_taxii.hpp"
#include "tests/taxii_cli/serve_process.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// A free port and its --bind text.
struct Port {
  // Looked up once when the Port is made, so the server's --bind text and the later client calls
  // use the same number.
  int number = free_loopback_port();
  std::string bind_text() const { return "127.0.0.1:" + std::to_string(number); }
};

// A temporary directory with two separate database paths: db goes to --db on each run, served is
// the file a TAXII server is pointed at. dir must stay declared first, because both paths are
// built from it during member initialisation.
struct Workspace {
  TempDir dir;
  fs::path db = dir.file("ti.db");
  fs::path served = dir.file("served.db");

  // The program runs with this directory as its working directory, so both YAML files are put
  // there before any run.
  Workspace() {
    dir.write("feeds.yaml", "feeds: []\n");
    fs::copy_file(fs::path(VT_SOURCE_DIR) / "attack_map.yaml", dir.file("attack_map.yaml"));
  }
  // The start-up database is named by --db; the TAXII variables are set only where a case says.
  RunResult run(const std::vector<std::string>& args,
                std::map<std::string, std::optional<std::string>> env = {}) const {
    // try_emplace adds the unset marker only for a name the case did not give, so a case's own
    // value survives and a value exported in the developer's shell cannot decide the outcome.
    env.try_emplace("VORNE_TI_DB", std::nullopt);
    env.try_emplace("VORNE_TAXII_API_KEY", std::nullopt);
    std::vector<std::string> all = {"--db", db.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(vorne_ti_path(), all, RunOptions{env, dir.path()});
  }
  // Same defaults as run(), but it hands back a running process instead of waiting for a result.
  // The global --db has to come before the subcommand, and the case's options after it.
  std::unique_ptr<ServeProcess> serve(const std::vector<std::string>& args,
                                      std::map<std::string, std::optional<std::string>> env = {}) const {
    env.try_emplace("VORNE_TI_DB", std::nullopt);
    env.try_emplace("VORNE_TAXII_API_KEY", std::nullopt);
    std::vector<std::string> all = {"--db", db.string(), "taxii-serve"};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ServeProcess>(vorne_ti_path(), all, env, dir.path().string());
  }
};

// The start line comes before the listener is bound: wait until it accepts.
bool wait_until_listening(int port) {
  // 500 tries with 10 ms between them give the server about five seconds. Each try uses a new
  // socket, since POSIX leaves the state of a socket unspecified after a failed connect.
  for (int i = 0; i < 500; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Gives the HTTP status, or -1 when no answer came, so a transport failure shows up as a plain
// mismatch in the caller's EXPECT_EQ. A key of nullopt sends no Authorization header at all.
int status_of(int port, const std::string& path, const std::optional<std::string>& key) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(5, 0);
  httplib::Headers h;
  if (key) {
    h.emplace("Authorization", "Bearer " + *key);
  }
  auto res = c.Get(path.c_str(), h);
  return res ? res->status : -1;
}

// Each refusal must come before the start line is printed, and each listed part must be somewhere
// on stderr.
TEST(TaxiiServeCli, RefusesToStartWithoutWhatItNeeds) {
  Workspace w;
  Port port;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> error_parts;
  };
  // In order: no database named, a host name instead of an address, an address without a port, an
  // empty key from the option, an empty key from the variable, and a non-loopback address without
  // a key. The last message must name both ways to give a key.
  const std::vector<Case> cases = {
      {{"taxii-serve", "--bind", port.bind_text()},
       {},
       {"Error: VORNE_TI_DB not set and no --db-path given"}},
      {{"taxii-serve", "--bind", "localhost:8080", "--db-path", "x.db"},
       {},
       {"Error: invalid --bind", "Caused by:"}},
      {{"taxii-serve", "--bind", "127.0.0.1", "--db-path", "x.db"}, {}, {"Error: invalid --bind"}},
      {{"taxii-serve", "--bind", port.bind_text(), "--db-path", "x.db", "--api-key", ""},
       {},
       {"empty", "--api-key"}},
      {{"taxii-serve", "--bind", port.bind_text(), "--db-path", "x.db"},
       {{"VORNE_TAXII_API_KEY", ""}},
       {"empty"}},
      {{"taxii-serve", "--bind", "0.0.0.0:" + std::to_string(port.number), "--db-path", "x.db"},
       {},
       {"0.0.0.0:", "--api-key", "VORNE_TAXII_API_KEY"}},
  };
  for (const Case& c : cases) {
    // Index 2 is the --bind value, so a new case must keep the subcommand, --bind and its value as
    // the first three arguments.
    SCOPED_TRACE(c.args[2]);
    RunResult r = w.run(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Vorne TAXII listening"), std::string::npos) << r.out;
    for (const std::string& part : c.error_parts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
  }
  // x.db is relative to the run's directory. Its absence shows that the refusals came before a
  // database was created; the check has to stand before the next run, which gets past those checks
  // with the same name.
  EXPECT_FALSE(fs::exists(w.dir.file("x.db")));

  // A taken port: the start line comes first, then the system's error.
  SilentListener taken;
  // The listener stays in scope during the run, so its port is in use when the server tries to
  // bind.
  const std::string taken_bind = "127.0.0.1:" + std::to_string(taken.port());
  RunResult r = w.run({"taxii-serve", "--bind", taken_bind, "--db-path", "x.db"});
  EXPECT_EQ(r.status, 1);
  // The whole output is compared: the start line is printed even though the bind then fails, and
  // nothing follows it.
  EXPECT_EQ(r.out, "Vorne TAXII listening on http://" + taken_bind + "\n");
  EXPECT_NE(r.err.find("Error: Address already in use"), std::string::npos) << r.err;
}

// Two servers run side by side on their own ports: the first gets options and conflicting
// variables, the second gets the variables alone.
TEST(TaxiiServeCli, ServesWithTheKeyAndDatabaseTheOptionsName) {
  Workspace w;
  {
    // The inner scope ends this connection before the server process opens the same file.
    auto db = db::Database::open(w.served.string());
    ASSERT_TRUE(db &&
                db->exec("CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);"
                         "INSERT INTO stix_objects VALUES ('indicator--1', 'indicator', '{\"n\":1}');"));
  }
  Port port;
  // The option wins over the variable, for the key and for the database.
  auto server =
      w.serve({"--bind", port.bind_text(), "--api-key", "option-key", "--db-path", w.served.string()},
              {{"VORNE_TAXII_API_KEY", "env-key"}, {"VORNE_TI_DB", w.dir.file("other.db").string()}});
  ASSERT_EQ(server->first_line(), "Vorne TAXII listening on http://" + port.bind_text());
  ASSERT_TRUE(wait_until_listening(port.number));
  EXPECT_EQ(status_of(port.number, "/taxii2/", "option-key"), 200);
  EXPECT_EQ(status_of(port.number, "/taxii2/", "env-key"), 401);
  // The stored object is in served.db only (other.db is the start-up's database).
  TaxiiWalk walk = walk_taxii_server("http://" + port.bind_text() + "/taxii2/", "option-key", 10);
  // The single row inserted above must come back under this collection, which ties the answer to
  // the file named by --db-path.
  EXPECT_EQ(walk.objects["osint-taxii-iocs"].size(), 1u);

  // Without --api-key the variable's key is used.
  Port second;
  // The database also comes from its variable here, as no --db-path is given.
  auto env_keyed = w.serve({"--bind", second.bind_text()},
                           {{"VORNE_TAXII_API_KEY", "env-key"}, {"VORNE_TI_DB", w.served.string()}});
  ASSERT_EQ(env_keyed->first_line(), "Vorne TAXII listening on http://" + second.bind_text());
  ASSERT_TRUE(wait_until_listening(second.number));
  EXPECT_EQ(status_of(second.number, "/taxii2/api/", "env-key"), 200);
  // A request without the header gets the same 401 as the wrong key did above.
  EXPECT_EQ(status_of(second.number, "/taxii2/api/", std::nullopt), 401);
}

// The collection is asked for by its title, T, and the output must show the id it was resolved to,
// c. The target database comes from VORNE_TI_DB, although --db names another file.
TEST(TaxiiIngestCli, PullsIntoTheDatabaseAndFailsWithStatusOne) {
  Workspace w;
  MockTaxii mock;
  // The mock's answers form a chain: discovery names the API root, the root lists collections, and
  // the collection serves its objects. With more set to false, one page ends the pull.
  mock.set("/taxii/", MockTaxii::json_answer({{"api_roots", {"/taxii/api/"}}}));
  mock.set("/taxii/api/collections",
           MockTaxii::json_answer({{"collections", {{{"id", "c"}, {"title", "T"}}}}}));
  mock.set("/taxii/api/collections/c/objects",
           MockTaxii::json_answer(
               {{"objects", {{{"type", "indicator"}, {"id", "indicator--1"}}}}, {"more", false}}));
  const std::string pulled = w.dir.file("pulled.db").string();
  RunResult r = w.run({"taxii-ingest", "--server", mock.server_url(), "--collection", "T", "--api-key", "k"},
                      {{"VORNE_TI_DB", pulled}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            fmt::format("[taxii] connected to {}\n[taxii] using collection: c\n[taxii] pulled 1 objects\n"
                        "[taxii] stored into {}\n",
                        mock.server_url(), pulled));
  auto db = db::Database::open(pulled);
  auto st = db->prepare("SELECT raw FROM stix_objects");
  ASSERT_TRUE(st && *st->step());
  // The stored text has its members in key order, id before type, although the mock's answer above
  // lists type first.
  EXPECT_EQ(st->get_text(0), R"({"id":"indicator--1","type":"indicator"})");
  // Checked on every recorded request, so the key and the user agent must be there beyond the
  // discovery step too.
  for (const SeenRequest& s : mock.seen()) {
    EXPECT_TRUE(s.user_agent.starts_with("VorNE-TI/0.9 (+")) << s.user_agent;
    EXPECT_EQ(s.authorization, "Bearer k");
  }

  // No key: no Authorization header; a server that wants one ends the run with its status.
  mock.set("/taxii/", MockAnswer{401, "key required"});
  // Forgets the first run's requests, so the count below covers the refused run alone.
  mock.clear_seen();
  RunResult refused = w.run({"taxii-ingest", "--server", mock.server_url(), "--db-path", pulled});
  EXPECT_EQ(refused.status, 1);
  // Only the end is compared, so other stderr text may come before the error line.
  EXPECT_TRUE(refused.err.ends_with(
      fmt::format("Error: HTTP 401 Unauthorized for {}: key required\n", mock.server_url())))
      << refused.err;
  // One request: the refusal at discovery ends the run before collections are asked for.
  ASSERT_EQ(mock.seen().size(), 1u);
  EXPECT_EQ(mock.seen()[0].authorization, std::nullopt);
}

}  // namespace
}  // namespace vt::test
