/*
 * Builds the requests both Twitter commands send, from base address and page size to the bearer
 * header, and cleans the token out of text meant for the console.
 */
#include "engine/twitter/x_api.hpp"

#include "shared/paths.hpp"

#include <algorithm>

namespace vt::twitter {

std::string x_api_base_or_default(std::optional<std::string> setting) {
  std::string base = setting && !setting->empty() ? std::move(*setting) : std::string(k_default_x_api_base);
  // Paths begin with "/", so a slash kept here would double it.
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  return base;
}

std::string x_api_base() {
  return x_api_base_or_default(paths::env_var("VORNE_X_API_BASE"));
}

uint64_t search_page_size(uint64_t max_results) {
  return std::clamp<uint64_t>(max_results, 10, 100);
}

uint64_t timeline_page_size(uint64_t max_results) {
  return std::clamp<uint64_t>(max_results, 5, 100);
}

net::HttpRequest x_get(const XTaskBase& x, std::string_view path, const QueryFields& fields) {
  std::string url = x.api_base;
  url += path;
  if (!fields.empty()) {
    url += '?';
    url += net::form_urlencode(fields);
  }
  net::HttpRequest request = net::HttpRequest::get(std::move(url));
  request.header("Authorization", "Bearer " + x.bearer).no_redirects();
  return request;
}

std::string without_token(std::string text, std::string_view token) {
  // An empty token matches at every position, so the loop below would never end.
  if (token.empty()) {
    return text;
  }
  constexpr std::string_view k_mark = "[token]";
  // The search resumes after the mark, so a token that occurs inside "[token]" is not replaced
  // again without end.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + k_mark.size())) {
    text.replace(at, token.size(), k_mark);
  }
  return text;
}

}  // namespace vt::twitter
