#include "engine/app/startup.hpp"

#include "engine/app/arms.hpp"
#include "engine/app/dotenv.hpp"
#include "shared/paths.hpp"
#include "shared/schema.hpp"

namespace vt::app {
namespace {

// Reference schema on the start-up connection; filled when ref_intel lands.
Result<void> apply_reference_schema(db::Database& /*startup_db*/) {
  return ok();
}

// Import of the three reference packs, failures only printed; filled when ref_intel lands.
void import_reference_packs(db::Database& /*startup_db*/) {}

// Non-blank API keys from the environment into the key store; filled when the key store lands.
void store_env_api_keys() {}

// The shared HTTP client with the top-level --timeout; filled when the HTTP client lands.
Result<void> build_http_client(const cli::Cli& /*cli*/) {
  return ok();
}

// Loading of attack_map.yaml, whose failure ends the run; filled when mitre_tech lands.
Result<void> check_attack_map() {
  return ok();
}

std::optional<std::string> process_env(std::string_view name) {
  return paths::env_var(std::string(name).c_str());
}

}  // namespace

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
  TRY(apply_reference_schema(startup_db));
  import_reference_packs(startup_db);
  // After the database path is fixed, so .env never changes it.
  load_dotenv();
  store_env_api_keys();
  TRY(build_http_client(cli));
  const store::Feeds feeds = TRY(read_feed_list(cli));
  const std::vector<std::string> feed_urls = store::dedup_feed_urls(feeds.feeds);
  const store::SourceMetaIndex source_index =
      store::build_source_meta_index(store::load_sources(cli.sources));
  TRY(check_attack_map());
  db::Database command_db = TRY(db::Database::open(db_path.path.native()));
  TRY(db::init_db(command_db));

  RunContext ctx{cli, db_path, command_db, feed_urls, source_index};
  return dispatch(ctx);
}

}  // namespace vt::app
