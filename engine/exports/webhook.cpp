#include "engine/exports/webhook.hpp"

#include "engine/net/url.hpp"
#include "shared/console.hpp"
#include "shared/text.hpp"

#include <algorithm>

namespace vt::exports {
namespace {

constexpr std::string_view k_hidden = "[hidden]";

// The texts that must not be shown: the address as given and as sent, its host, and every header
// name and value; longest first, so that a text inside another is never left half-replaced.
std::vector<std::string> secret_texts(const std::string& url, const std::vector<net::HttpHeader>& headers) {
  std::vector<std::string> secrets{url};
  if (auto parsed = net::Url::parse(url)) {
    secrets.push_back(parsed->str());
    if (auto host = parsed->host()) {
      secrets.emplace_back(*host);
    }
  }
  for (const net::HttpHeader& h : headers) {
    secrets.push_back(h.name);
    secrets.push_back(h.value);
  }
  std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return secrets;
}

std::string hide(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + k_hidden.size())) {
      text.replace(pos, secret.size(), k_hidden);
    }
  }
  return text;
}

// The same chain of messages, each with the secrets hidden.
Error hide(const Error& error, const std::vector<std::string>& secrets) {
  const std::vector<std::string> chain = error.chain();
  Error hidden(hide(chain.back(), secrets), error.root().kind(), error.root().code());
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    hidden = std::move(hidden).context(hide(*it, secrets));
  }
  return hidden;
}

}  // namespace

std::vector<net::HttpHeader> webhook_headers(const std::vector<std::string>& entries) {
  std::vector<net::HttpHeader> headers;
  for (const std::string& entry : entries) {
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    headers.push_back({std::string(text::trim_ws(std::string_view(entry).substr(0, colon))),
                       std::string(text::trim_ws(std::string_view(entry).substr(colon + 1)))});
  }
  return headers;
}

Result<void> push_webhook_iocs(const net::HttpClient& client, const std::string& url,
                               const std::vector<std::string>& header_entries,
                               const nlohmann::json& document) {
  const std::vector<net::HttpHeader> headers = webhook_headers(header_entries);
  const std::vector<std::string> secrets = secret_texts(url, headers);
  // Text from the database may hold bytes that are not UTF-8: they go out as U+FFFD.
  net::HttpRequest request = net::HttpRequest::post_json(
      url, document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  for (const net::HttpHeader& h : headers) {
    request.header(h.name, h.value);
  }
  // A redirect would carry the headers to wherever it points.
  request.no_redirects();
  const auto& limit = client.config().timeout;
  if (!limit || limit->count() == 0) {
    request.with_timeout(k_webhook_fallback_timeout);
  }
  auto response = client.send(request);
  if (!response) {
    return hide(response.error(), secrets);
  }
  if (!response->is_success()) {
    return Error(
        hide(fmt::format("webhook POST failed: {} {}", response->status_text(), response->text()), secrets));
  }
  out_line("[+] Webhook push ok");
  return ok();
}

}  // namespace vt::exports
