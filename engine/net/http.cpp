/*
 * Sends HTTP requests through libcurl and collects each answer in memory. HttpClient::send either
 * makes one transfer, in which curl may follow redirects itself, or goes through
 * send_within_origin, which runs perform once per hop and compares origins in between. Each
 * perform call has its own easy handle and its own Transfer, which the curl callbacks fill; the
 * client's configuration is only read, so calls share no changing state here. Clients come from
 * create, which initialises libcurl first. The other functions build requests, encode form and
 * path text, and look up response headers.
 */
#include "engine/net/http.hpp"

#include "engine/net/charset.hpp"
#include "engine/net/url.hpp"
#include "shared/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vt::net {
namespace {

struct EasyCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCloser>;
using HeaderList = std::unique_ptr<curl_slist, ListCloser>;

// Appends a line; false when curl is out of memory (the list stays as it was).
bool append(HeaderList& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) {
    return false;
  }
  (void)list.release();  // `next` is the same list, grown
  // Without the release above, reset would free the nodes that next still leads to.
  list.reset(next);
  return true;
}

// What the two curl callbacks write during one transfer. over_cap is kept apart because curl
// itself reports only a general write error when on_body stops it.
struct Transfer {
  HttpResponse response;
  size_t cap = 0;
  bool over_cap = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before appending, so the stored body never passes the cap. With a cap of 10 and 8
  // bytes held, 2 more are accepted and 3 are refused.
  if (t->response.body.size() + n > t->cap) {
    t->over_cap = true;
    return 0;  // makes curl stop with a write error
  }
  t->response.body.append(data, n);
  return n;
}

// The back also loses CR and LF, because curl hands over header lines with their line ending.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Called once per header line of every answer in a redirect chain; a status line starts the
// headers of the next answer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  // Each path returns the full line length, also for lines that are skipped: any other value makes
  // curl abort the transfer.
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();
    return line.size();
  }
  // Splits at the first colon only, so a value that has colons of its own, such as a URL with a
  // port, stays whole.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return line.size();  // the blank line, or a folded line we do not keep
  }
  t->response.headers.push_back(
      {std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  return line.size();
}

bool is_token_char(unsigned char c) {
  static constexpr std::string_view k_extra = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         k_extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Header names must be tokens and values must not break the line: outside text never adds
// a header line of its own.
Result<void> check_header(const HttpHeader& h) {
  if (h.name.empty()) {
    return make_error("invalid header name: empty");
  }
  for (unsigned char c : h.name) {
    if (!is_token_char(c)) {
      return make_error("invalid header name: {:?}", h.name);
    }
  }
  // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and fail the
  // control character test. CR, LF and NUL are refused, tab is allowed.
  for (unsigned char c : h.value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return make_error("invalid header value for {}", h.name);
    }
  }
  return ok();
}

// Form rules differ from those of encode_path_segment: a space becomes "+", "*" stays and "~" is
// encoded. "#x y" gives "%23x+y", as byte 0x23 splits into the hex digits 2 and 3.
std::string form_encode(std::string_view s) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 15]);
    }
  }
  return out;
}

HttpRequest with_body(HttpMethod m, std::string url, std::string body, std::string content_type) {
  HttpRequest r;
  r.method = m;
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

Error send_error(std::string_view url, std::string reason) {
  return Error(std::move(reason)).context(fmt::format("error sending request for url ({})", url));
}

}  // namespace

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Each field writes at least its "=", so out is empty only before the first one, even when
    // that field has an empty name and value.
    if (!out.empty()) {
      out.push_back('&');
    }
    out += form_encode(name);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // Works on bytes, not characters: "é" in UTF-8 is C3 A9 and becomes "%C3%A9". A space becomes
  // "%20" and a slash "%2F".
  for (unsigned char c : segment) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 15]);
    }
  }
  return out;
}

HttpRequest HttpRequest::post_form(std::string url,
                                   const std::vector<std::pair<std::string, std::string>>& fields) {
  return with_body(HttpMethod::post, std::move(url), form_urlencode(fields),
                   "application/x-www-form-urlencoded");
}

HttpRequest HttpRequest::post_json(std::string url, std::string json_text) {
  return with_body(HttpMethod::post, std::move(url), std::move(json_text), "application/json");
}

HttpRequest HttpRequest::put_json(std::string url, std::string json_text) {
  return with_body(HttpMethod::put, std::move(url), std::move(json_text), "application/json");
}

// Appends without replacing, so setting the same name twice sends two lines. Like the setters
// below, it returns the request itself so that calls can be chained.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

// Overrides the client's setting for this request. It also outranks same_origin_redirects_only,
// since send looks at that flag only when following is on.
HttpRequest& HttpRequest::no_redirects() {
  follow_redirects = false;
  return *this;
}

HttpRequest& HttpRequest::same_origin_redirects_only() {
  same_origin_redirects = true;
  return *this;
}

HttpRequest& HttpRequest::with_timeout(std::chrono::milliseconds t) {
  timeout = t;
  return *this;
}

std::string HttpResponse::status_text() const {
  return status_with_reason(status);
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (text::iequals_ascii(h.name, name)) {
      return h.value;
    }
  }
  return std::nullopt;
}

// For headers that may repeat, such as Set-Cookie; the order of arrival is kept.
std::vector<std::string> HttpResponse::headers_named(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : headers) {
    if (text::iequals_ascii(h.name, name)) {
      out.push_back(h.value);
    }
  }
  return out;
}

std::string HttpResponse::text() const {
  std::optional<std::string> hint;
  if (auto ct = header("content-type")) {
    hint = charset_from_content_type(*ct);
  }
  return decode_to_utf8(body, choose_charset(body, hint));
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientConfig config) {
  // The result is static as well, so later calls report a failed first initialisation; it is not
  // tried again.
  static std::once_flag once;
  static CURLcode init_code = CURLE_OK;
  std::call_once(once, [] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) {
    return make_error("HTTP client could not be initialised: {}", curl_easy_strerror(init_code));
  }
  // Checking here makes a bad default header fail at creation instead of at the first request that
  // uses it.
  for (const auto& h : config.default_headers) {
    TRY_CTX(check_header(h), "building the HTTP client");
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(config)));
}

Result<HttpResponse> HttpClient::get(std::string_view url) const {
  return send(HttpRequest::get(std::string(url)));
}

// Carries the redirect target beside the answer, so that send_within_origin can judge it before
// anything is sent there.
struct HttpClient::Hop {
  HttpResponse response;
  std::optional<std::string> redirect_to;  // absolute, when the answer is a redirect not followed
};

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  bool follow = request.follow_redirects.value_or(m_config.follow_redirects);
  if (follow && request.same_origin_redirects) {
    return send_within_origin(request);
  }
  // With following off, the redirect target is dropped here and the 3xx answer itself goes back to
  // the caller.
  Hop hop = TRY(perform(request, follow));
  return std::move(hop.response);
}

// curl would send the request's own headers (an API key among them) to wherever a redirect
// points, so the hops are made here, each checked against the first request's origin.
Result<HttpResponse> HttpClient::send_within_origin(HttpRequest request) const {
  auto first = Url::parse(request.url);
  if (!first) {
    return std::move(first).error().context(fmt::format("invalid URL ({})", request.url));
  }
  // Scheme, host and port all take part, so even a step from http to https on the same host counts
  // as another origin.
  auto origin_of = [](const Url& u) {
    return fmt::format("{}://{}:{}", u.scheme(), u.host().value_or(""),
                       u.port_or_known_default().value_or(0));
  };
  const std::string origin = origin_of(*first);
  // The time limit covers the whole chain of hops, not each one.
  std::optional<std::chrono::milliseconds> budget = request.timeout ? request.timeout : m_config.timeout;
  const auto started = std::chrono::steady_clock::now();
  for (long hops = 0;; ++hops) {
    if (budget) {
      auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      // Besides ending the chain, this keeps the remainder above zero; curl would take a timeout
      // of 0 as no limit. With 10000 ms allowed and 3000 spent, the next hop gets 7000.
      if (spent >= *budget) {
        return send_error(request.url, fmt::format("timed out after {} milliseconds", budget->count()));
      }
      request.timeout = *budget - spent;
    }
    Hop hop = TRY(perform(request, false));
    if (!hop.redirect_to) {
      return std::move(hop.response);
    }
    // hops counts the redirects already followed. With a maximum of 10, ten are followed and the
    // eleventh is an error; with 0 the first one already is.
    if (hops >= m_config.max_redirects) {
      return send_error(request.url, fmt::format("Maximum ({}) redirects followed", m_config.max_redirects));
    }
    auto next = Url::parse(*hop.redirect_to);
    if (!next) {
      return send_error(request.url, fmt::format("invalid redirect target ({})", *hop.redirect_to));
    }
    // Compared with the first request's origin and before the next perform, so the request's
    // headers are not sent to the refused target.
    if (origin_of(*next) != origin) {
      return send_error(request.url, fmt::format("redirect to another host refused ({})", origin_of(*next)));
    }
    const int status = hop.response.status;
    // As browsers and curl do: 303 always, and 301/302 after a POST, go on as GET without the body.
    if (status == 303 || ((status == 301 || status == 302) && request.method == HttpMethod::post)) {
      // Other redirects repeat the method and body, so a PUT answered with 301 or 307 is sent
      // again in full. The remaining headers, a key among them, go along in either case; only
      // Content-Type is removed, since it would describe a body that is gone.
      request.method = HttpMethod::get;
      request.body.reset();
      std::erase_if(request.headers,
                    [](const HttpHeader& h) { return text::iequals_ascii(h.name, "content-type"); });
    }
    request.url = next->str();
  }
}

Result<HttpClient::Hop> HttpClient::perform(const HttpRequest& request, bool follow) const {
  // curl would guess a scheme for "example" and resolve it; URLs are parsed as browsers do
  // and sent in their normalised form.
  auto parsed = Url::parse(request.url);
  if (!parsed) {
    return std::move(parsed).error().context(fmt::format("invalid URL ({})", request.url));
  }
  // Refers into parsed, which therefore has to stay alive and unchanged until the function
  // returns.
  const std::string& url = parsed->str();
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return send_error(url, fmt::format("URL scheme \"{}\" is not allowed", parsed->scheme()));
  }
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    return send_error(url, "could not create a transfer handle");
  }
  CURL* c = easy.get();
  Transfer transfer;
  transfer.cap = m_config.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  // curl keeps a pointer to this list and does not copy it, so it must last until the transfer is
  // over. The same goes for connect_to below.
  HeaderList headers;
  auto add_header = [&](const HttpHeader& h) -> Result<void> {
    // Default headers are checked again here, since both kinds take the same path.
    TRY(check_header(h));
    // "Name;" is curl's way to send a header with an empty value.
    if (!append(headers, h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) {
      return make_error("out of memory for headers");
    }
    return ok();
  };
  for (const auto& h : m_config.default_headers) {
    if (auto r = add_header(h); !r) {
      return send_error(url, r.error().message());
    }
  }
  for (const auto& h : request.headers) {
    if (auto r = add_header(h); !r) {
      return send_error(url, r.error().message());
    }
  }
  if (request.method != HttpMethod::get) {
    // "Expect:" removes curl's 100-continue pause before large bodies.
    (void)append(headers, "Expect:");
  }
  // Entries read host:port:target:target port. The empty first port matches any port, and the
  // empty last one keeps the port of the URL.
  HeaderList connect_to;
  for (const auto& host : m_config.loopback_hosts) {
    (void)append(connect_to, host + "::127.0.0.1:");
  }

  auto timeout = request.timeout ? request.timeout : m_config.timeout;

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for time-outs, which would not work in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The scheme check above sees only the request's own URL; this one holds for redirects that curl
  // follows by itself.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, m_config.max_redirects);
  // Lets curl refuse early when the server announces a larger size. on_body still counts, because
  // the size may not be announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_config.max_body_bytes));
  if (!m_config.user_agent.empty()) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, m_config.user_agent.c_str());
  }
  if (timeout) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
  }
  if (m_config.connect_timeout) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_config.connect_timeout->count()));
  }
  if (headers) {
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  if (connect_to) {
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
  }
  // A body set on a GET request is not sent.
  if (request.method == HttpMethod::post || request.method == HttpMethod::put) {
    // The request outlives the transfer, so curl may read the body in place.
    static const std::string k_empty;
    // A POST or PUT without a body sends an empty one. With a null pointer curl would try to fetch
    // the body through its read callback instead.
    const std::string& body = request.body ? *request.body : k_empty;
    // The explicit size lets the body contain NUL bytes; otherwise curl would measure it as a C
    // string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    if (request.method == HttpMethod::put) {
      // CURLOPT_POSTFIELDS makes the transfer a POST; this changes only the method word on the
      // request line.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
    }
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

  CURLcode code = curl_easy_perform(c);
  // Tested before the general failure below, because a stop by on_body also arrives as an error
  // code, and its text would not name the limit.
  if (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
    return make_error("response body for url ({}) exceeds the limit of {} bytes", url,
                      m_config.max_body_bytes);
  }
  if (code != CURLE_OK) {
    // errbuf has the more detailed text, but curl may leave it empty; it starts zeroed so that
    // this can be told.
    std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return send_error(url, std::move(reason));
  }
  // curl writes a long through this pointer, so the variable cannot be the int that the response
  // stores.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  transfer.response.status = static_cast<int>(status);
  // The string belongs to the easy handle and is freed with it, hence the copy.
  transfer.response.url = effective ? std::string(effective) : url;
  Hop hop{std::move(transfer.response), std::nullopt};
  char* target = nullptr;
  // curl resolves the Location header to an absolute URL here. Without that header, as in a 304,
  // the pointer stays null, redirect_to stays empty and the answer counts as final.
  if (!follow && hop.response.status >= 300 && hop.response.status <= 399 &&
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr) {
    hop.redirect_to = std::string(target);
  }
  return hop;
}

}  // namespace vt::net
