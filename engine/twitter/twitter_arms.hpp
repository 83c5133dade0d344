#pragma once

#include "engine/cli/cli.hpp"
#include "engine/net/http.hpp"
#include "shared/clock.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::twitter {

// What the dispatcher hands both arms.
struct TwitterRun {
  std::string db_path;   // --db exactly as given: the tasks store there, whatever VORNE_TI_DB says
  std::string api_base;  // x_api_base()
  Clock& clock;
};

// X answers are a few hundred KiB at most; a larger body is refused before it is read whole.
inline constexpr size_t k_x_body_cap = 8 * 1024 * 1024;

// The client of one run: its user agent, --timeout seconds per request, the X body cap.
net::HttpClientConfig x_client_config(std::string_view user_agent, uint64_t timeout_s);

// `ingest-twitter`: one recent search per hashtag and account of --twitter, at most
// --concurrency at once. Fails when the file cannot be read or parsed, without a token
// ("Twitter Bearer token not provided") or when the client cannot be built; what a search
// meets, it prints itself.
Result<void> cmd_ingest_twitter(const cli::IngestTwitter& args, const TwitterRun& run);

// `ingest-twitter-users`: one timeline task per user of --twitter; fails as cmd_ingest_twitter.
Result<void> cmd_ingest_twitter_users(const cli::IngestTwitterUsers& args, const TwitterRun& run);

}  // namespace vt::twitter
