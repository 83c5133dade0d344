/*
 * Asks URLhaus about one indicator with a form POST and turns the reply into an enrichment
 * outcome. The indicator's type picks the endpoint, the form field and the record type; that
 * record type then picks the JSON reader and the conversion to the common result. Every lookup
 * reads the same configuration, which holds the key, the base address and the HTTP client and is
 * built before the provider. Unsupported types and a blank key are answered as skipped before any
 * task starts.
 */
#include "engine/enrich/urlhaus_provider.hpp"

#include "engine/enrich/lookup_task.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

namespace vt::enrich {
namespace {

enum class Endpoint { url, host, payload };

// Both pointers refer to string literals, so a Route can be copied and kept freely.
struct Route {
  Endpoint endpoint;
  const char* path;
  const char* field;
};

// Types match exactly, case included. The four host-like types share one endpoint, while the two
// hash types share a path and differ only in the form field: "sha256" posts sha256_hash to
// "payload/". A type not listed here, such as "sha1", has no route and ends as skipped.
std::optional<Route> route_for(std::string_view ioc_type) {
  if (ioc_type == "url") {
    return Route{Endpoint::url, "url/", "url"};
  }
  if (ioc_type == "ip" || ioc_type == "domain" || ioc_type == "fqdn" || ioc_type == "hostname") {
    return Route{Endpoint::host, "host/", "host"};
  }
  if (ioc_type == "md5") {
    return Route{Endpoint::payload, "payload/", "md5_hash"};
  }
  if (ioc_type == "sha256") {
    return Route{Endpoint::payload, "payload/", "sha256_hash"};
  }
  return std::nullopt;
}

// The pointer argument is never read. Its type alone lets the post_urlhaus_form template pick the
// matching reader by overload, so a further record type needs its own overload here.
Result<UrlResp> decode(std::string_view body, const UrlResp*) {
  return decode_url_resp(body);
}
Result<HostResp> decode(std::string_view body, const HostResp*) {
  return decode_host_resp(body);
}
Result<PayloadResp> decode(std::string_view body, const PayloadResp*) {
  return decode_payload_resp(body);
}

template <typename Resp>
EnrichOutcome ask(std::string_view path, std::string_view field, const std::string& ioc,
                  const std::string& ioc_type, const UrlhausConfig& config) {
  auto answer = post_urlhaus_form<Resp>(path, {{std::string(field), ioc}}, config);
  if (auto* e = std::get_if<EnrichError>(&answer)) {
    return std::move(*e);
  }
  // The error alternative has returned above, so the variant can only hold a Resp here.
  const Resp& resp = std::get<Resp>(answer);
  err("[urlhaus] {} {} -> query_status={}", ioc_type, ioc, resp.query_status);
  return urlhaus_result(resp);
}

}  // namespace

// The store's getter looks at URLHAUS_AUTH_KEY first.
std::string resolve_urlhaus_key(const std::filesystem::path& config_dir) {
  return secrets::get_urlhaus_auth_key(config_dir).value_or("");
}

UrlhausConfig urlhaus_config_with_key(std::string auth_key, std::chrono::milliseconds timeout) {
  UrlhausConfig config;
  config.auth_key = std::move(auth_key);
  config.base_url = paths::env_var("URLHAUS_BASE").value_or(std::string(k_urlhaus_default_base));
  if (config.auth_key.empty()) {
    err_line("[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data");
  }
  // A failure here leaves no client; every lookup then reports it.
  if (auto client = net::HttpClient::create({.timeout = timeout})) {
    config.client = std::move(client).value();
  }
  return config;
}

UrlhausConfig new_urlhaus_config(const std::filesystem::path& config_dir, std::chrono::milliseconds timeout) {
  return urlhaus_config_with_key(resolve_urlhaus_key(config_dir), timeout);
}

template <typename Resp>
UrlhausAnswer<Resp> post_urlhaus_form(std::string_view path,
                                      const std::vector<std::pair<std::string, std::string>>& form,
                                      const UrlhausConfig& config) {
  // Tested before the client, so a blank key gives skipped even when no client could be built.
  if (text::is_blank(config.auth_key)) {
    return EnrichError::skipped();
  }
  if (!config.client) {
    return EnrichError::http("the HTTP client could not be built");
  }
  // The format below supplies the slash after "v1", so "/url/" and "url/" lead to the same
  // address.
  while (!path.empty() && path.front() == '/') {
    path.remove_prefix(1);
  }
  const std::string address = fmt::format("{}/v1/{}", config.base_url, path);
  // The request carries the key in a header, hence redirects are followed only within the same
  // origin.
  auto answer = config.client->send(net::HttpRequest::post_form(address, form)
                                        .header("Auth-Key", config.auth_key)
                                        .same_origin_redirects_only());
  if (!answer) {
    return EnrichError::http(error_text(answer.error()));
  }
  // Decided on the code itself, not on the status text, which also holds the address.
  if (answer->status >= 400 && answer->status <= 599) {
    if (answer->status == 401) {
      return EnrichError::status("401 Unauthorized (check URLHAUS_AUTH_KEY)");
    }
    if (answer->status == 403) {
      return EnrichError::skipped();
    }
    return EnrichError::status(net::status_error(*answer).message());
  }
  // This named string must outlive rest, which is only a view into it.
  const std::string body = answer->text();
  std::string_view rest = text::trim_ws_start(body);
  // A JSON object cannot start with "<", so a markup page sent with a non-error status is skipped
  // here instead of being reported as a decoding error.
  if (rest.empty() || rest.front() == '<') {
    return EnrichError::skipped();
  }
  // The null pointer is only a type tag for the decode overloads.
  auto decoded = decode(rest, static_cast<const Resp*>(nullptr));
  if (!decoded) {
    return EnrichError::json(decoded.error().message());
  }
  return std::move(decoded).value();
}

// The template's body is in this source file, so other files can link only against the
// instantiations named here. A new record type needs its own entry.
template UrlhausAnswer<UrlResp> post_urlhaus_form<UrlResp>(
    std::string_view, const std::vector<std::pair<std::string, std::string>>&, const UrlhausConfig&);
template UrlhausAnswer<HostResp> post_urlhaus_form<HostResp>(
    std::string_view, const std::vector<std::pair<std::string, std::string>>&, const UrlhausConfig&);
template UrlhausAnswer<PayloadResp> post_urlhaus_form<PayloadResp>(
    std::string_view, const std::vector<std::pair<std::string, std::string>>&, const UrlhausConfig&);

EnrichLookup UrlhausProvider::lookup(const std::string& ioc, const std::string& ioc_type) {
  if (!route_for(ioc_type) || text::is_blank(m_config.auth_key)) {
    return finished_lookup(EnrichError::skipped());
  }
  // The task keeps the raw this pointer, so the provider must outlive it. The two strings are
  // copied because the caller's references may end before the task runs.
  return start_lookup([this, ioc, ioc_type] { return lookup_now(ioc, ioc_type); });
}

EnrichOutcome UrlhausProvider::lookup_now(const std::string& ioc, const std::string& ioc_type) const {
  // The route is worked out again because lookup_now is public and can be called without lookup's
  // check.
  std::optional<Route> route = route_for(ioc_type);
  if (!route) {
    return EnrichError::skipped();
  }
  switch (route->endpoint) {
    case Endpoint::url:
      return ask<UrlResp>(route->path, route->field, ioc, ioc_type, m_config);
    case Endpoint::host:
      return ask<HostResp>(route->path, route->field, ioc, ioc_type, m_config);
    // Payload leaves the switch for the return below it, so the function ends in a return whatever
    // the enum holds.
    case Endpoint::payload:
      break;
  }
  return ask<PayloadResp>(route->path, route->field, ioc, ioc_type, m_config);
}

}  // namespace vt::enrich
