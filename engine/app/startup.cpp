#include "engine/app/startup.hpp"

#include "engine/app/arms.hpp"
#include "engine/app/dotenv.hpp"
#include "engine/mitre_tech/attack_map.hpp"
#include "engine/ref_intel/ref_intel.hpp"
#include "engine/ref_intel/ref_schema.hpp"
#include "shared/secret_store.hpp"
#include "shared/paths.hpp"
#include "shared/schema.hpp"

#include <chrono>

namespace vt::app {
namespace {

// Step 13: the attack map must read and parse, though no arm uses the rules loaded here.
Result<std::vector<mitre_tech::TechRule>> check_attack_map() {
  std::optional<std::filesystem::path> in_config = paths::config_file_path("attack_map.yaml");
  return mitre_tech::load_attack_map(in_config ? in_config->string() : std::string("attack_map.yaml"));
}

// The shared HTTP client: the program's user agent and the top-level --timeout per request.
Result<std::shared_ptr<net::HttpClient>> build_http_client(const cli::Cli& cli) {
  net::HttpClientConfig config;
  config.user_agent = user_agent();
  config.timeout = std::chrono::seconds(cli.timeout);
  return net::HttpClient::create(std::move(config));
}

std::optional<std::string> process_env(std::string_view name) {
  return paths::env_var(std::string(name).c_str());
}

}  // namespace

std::string user_agent() { return fmt::format("-VorneCTI/v1.4 (+{})", VT_MAKER_URL); }

Result<DatabasePath> database_path(const cli::Cli& cli, const cli::EnvLookup& env) {
  // An empty VORNE_TI_DB would give every connection its own private temporary database and
  // lose the whole run, so it counts as unset.
  if (std::optional<std::string> from_env = env("VORNE_TI_DB"); from_env && !from_env->empty()) {
    return DatabasePath{std::filesystem::path(*from_env), *from_env};
  }
  std::filesystem::path path = TRY(paths::absolute_path(cli.db));
  return DatabasePath{path, paths::path_text(path)};
}

Result<store::Feeds> read_feed_list(const cli::Cli& cli) {
  std::filesystem::path file =
      paths::config_file_path("feeds.yaml").value_or(std::filesystem::path(cli.feeds));
  std::string text = TRY(paths::read_file(file));
  return store::parse_feeds(text);
}

// Values are made in start-up order and, being locals, released in the reverse order when the
// function returns, on every path.
Result<void> run_main(const cli::Cli& cli) {
  const DatabasePath db_path = TRY(database_path(cli, process_env));
  db::Database startup_db = TRY(db::Database::open(db_path.path.native()));
  TRY(db::init_db(startup_db));
  TRY(ref_intel::ensure_ref_schema(startup_db));
  ref_intel::import_reference_packs(startup_db);
  // After the database path is fixed, so .env never changes it.
  load_dotenv();
  secrets::persist_env_api_keys();
  const std::shared_ptr<net::HttpClient> http = TRY(build_http_client(cli));
  const store::Feeds feeds = TRY(read_feed_list(cli));
  const std::vector<std::string> feed_urls = store::dedup_feed_urls(feeds.feeds);
  const store::SourceMetaIndex source_index =
      store::build_source_meta_index(store::load_sources(cli.sources));
  const std::vector<mitre_tech::TechRule> attack_rules = TRY(check_attack_map());
  db::Database command_db = TRY(db::Database::open(db_path.path.native()));
  TRY(db::init_db(command_db));

  RunContext ctx{cli, db_path, command_db, feed_urls, source_index, http};
  return dispatch(ctx);
}

}  // namespace vt::app
