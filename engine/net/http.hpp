#pragma once

#include "shared/result.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::net {

// Bodies are read into memory; anything larger than this is refused. Feeds, article pages and
// API answers are far below it; PDF reports rarely pass a few MiB.
inline constexpr size_t k_default_body_cap = 32 * 1024 * 1024;
inline constexpr long k_default_max_redirects = 10;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpClientConfig {
  std::string user_agent{};
  // Total time of one request (connect to last byte); none means no limit.
  std::optional<std::chrono::milliseconds> timeout{};
  // Time to set up the connection (name lookup, TCP, TLS); none means libcurl's default.
  std::optional<std::chrono::milliseconds> connect_timeout{};
  bool follow_redirects = true;
  long max_redirects = k_default_max_redirects;
  size_t max_body_bytes = k_default_body_cap;
  // Sent with every request, before the request's own headers.
  std::vector<HttpHeader> default_headers{};
  // Test only: connections to these host names go to 127.0.0.1 (same port), so loopback
  // fixtures can stand in for named hosts. The Host header keeps the name.
  std::vector<std::string> loopback_hosts{};
};

enum class HttpMethod { get, post, put };

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  // Added after the client's default headers, in this order; a name may repeat.
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> timeout{};  // overrides the client's
  std::optional<bool> follow_redirects;                // overrides the client's
  // Redirects are followed only while they stay on the request's origin (scheme, host and
  // port); a redirect elsewhere is an error and is not sent. For requests that carry a key.
  bool same_origin_redirects = false;

  static HttpRequest get(std::string url);
  // application/x-www-form-urlencoded body from the fields, in order.
  static HttpRequest post_form(std::string url,
                               const std::vector<std::pair<std::string, std::string>>& fields);
  // application/json body (the text is sent as given).
  static HttpRequest post_json(std::string url, std::string json_text);
  static HttpRequest put_json(std::string url, std::string json_text);

  HttpRequest& header(std::string name, std::string value);
  // Requests that carry an API key use this: a redirect is returned as the answer.
  HttpRequest& no_redirects();
  // Or this: the key may follow a redirect on its own server, never to another one.
  HttpRequest& same_origin_redirects_only();
  HttpRequest& with_timeout(std::chrono::milliseconds t);
};

class HttpResponse {
 public:
  int status = 0;
  std::string url{};                  // the final URL, after redirects
  std::vector<HttpHeader> headers{};  // of the final answer, in order; values trimmed
  std::string body{};                 // raw bytes as received (after content decoding)

  bool is_success() const { return status >= 200 && status <= 299; }
  // "404 Not Found"; "<unknown status code>" after the number when there is no phrase.
  std::string status_text() const;
  // The first header of that name (ASCII case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> headers_named(std::string_view name) const;
  // The raw value of the first Retry-After header.
  std::optional<std::string> retry_after() const { return header("retry-after"); }
  // The body as UTF-8: a BOM decides first (as browsers do), then the Content-Type charset,
  // then a meta charset or XML declaration near the start, else UTF-8. Bad bytes become U+FFFD.
  std::string text() const;
};

// One libcurl wrapper for every outside request. Shared between threads: each request uses
// its own easy handle. Only http and https are allowed, also after a redirect.
class HttpClient {
 public:
  // Fails when libcurl cannot be initialised or a default header is invalid. The first call
  // initialises libcurl: make it before other threads use curl.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientConfig config);

  // Sends the request and reads the whole answer. Fails on connection errors, time-outs,
  // refused schemes, invalid URLs or headers, bodies above the cap and (for same-origin
  // requests) redirects to another origin; any status is a response.
  Result<HttpResponse> send(const HttpRequest& request) const;
  Result<HttpResponse> get(std::string_view url) const;

  const HttpClientConfig& config() const { return m_config; }

 private:
  explicit HttpClient(HttpClientConfig config) : m_config(std::move(config)) {}
  struct Hop;
  // One transfer; with `follow` off, a redirect's resolved target comes back in the hop.
  Result<Hop> perform(const HttpRequest& request, bool follow) const;
  Result<HttpResponse> send_within_origin(HttpRequest request) const;
  HttpClientConfig m_config;
};

// The fields as application/x-www-form-urlencoded text ("a=1&q=%23x+y"), in order: the body of
// post_form, and the query of a GET whose values are outside text.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

// One path segment with every byte but A-Z a-z 0-9 - . _ ~ percent-encoded, so outside text (a
// name from a file, an id from an answer, an imported indicator) cannot reach another path or a
// query. "." and ".." stay dot segments (also encoded, URLs resolve them): callers refuse those.
std::string encode_path_segment(std::string_view segment);

// Standard reason phrase of a status ("Not Found"), empty when there is none.
std::string reason_phrase(int status);
// "404 Not Found", or "599 <unknown status code>".
std::string status_with_reason(int status);

// The error for a status that counts as failure:
// "HTTP status client error (404 Not Found) for url (URL)".
Error status_error(const HttpResponse& response);

// The response itself when its status is below 400, else status_error.
Result<HttpResponse> error_for_status(HttpResponse response);

}  // namespace vt::net
