#pragma once

#include "engine/net/http.hpp"
#include "shared/clock.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::twitter {

// Root of the X API; the setting VORNE_X_API_BASE replaces it (tests point it at loopback).
inline constexpr std::string_view k_default_x_api_base = "https://api.x.com";
// Root of the public X web site, the `source_url` of every stored post.
inline constexpr std::string_view k_x_site_root = "https://x.com";

// The post members both endpoints are asked for.
inline constexpr const char* k_tweet_fields = "created_at,author_id,lang";

// VORNE_X_API_BASE when set and not empty, else the default; without a trailing "/".
std::string x_api_base();
std::string x_api_base_or_default(std::optional<std::string> setting);

// What every X task of one run shares; each task owns a copy.
struct XTaskBase {
  std::string db_path;
  std::string bearer;
  std::shared_ptr<net::HttpClient> client;
  std::string api_base;
  uint64_t max_results = 0;  // as configured; each call clamps it to what its endpoint takes
  Clock* clock = &system_clock();
};

// Recent search takes 10 to 100 posts per call, a user timeline 5 to 100.
uint64_t search_page_size(uint64_t max_results);
uint64_t timeline_page_size(uint64_t max_results);

using QueryFields = std::vector<std::pair<std::string, std::string>>;

// A GET of the API: base, path, the fields form-encoded as the query (none: no "?"), the
// bearer in Authorization. Redirects are answers, so the token never follows one elsewhere.
net::HttpRequest x_get(const XTaskBase& x, std::string_view path, const QueryFields& fields = {});

// Outside text (answer bodies, transfer errors) with every copy of the token cut out, so the
// token never reaches the console.
std::string without_token(std::string text, std::string_view token);

}  // namespace vt::twitter
