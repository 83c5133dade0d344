/*
 * Asks VirusTotal about one IP address, domain or file hash with a single GET and reports a score,
 * hits and dates. The queued lookup only checks the key and then hands over to the direct one,
 * which filters the type, builds the address, sends the request and sorts the reply by status.
 * Only a 200 body reaches the JSON reader.
 */
#include "engine/enrich/vt_provider.hpp"

#include "engine/enrich/lookup_task.hpp"
#include "engine/net/http.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

namespace vt::enrich {

// The store's getter looks at VT_API_KEY first.
std::string resolve_vt_key(const std::filesystem::path& config_dir) {
  return secrets::get_vt_api_key(config_dir).value_or("");
}

std::string vt_base_from_env() {
  std::string base = paths::env_var("VORNE_VT_BASE").value_or("");
  // The lookup address adds its own slash after the base. A value made only of slashes ends up
  // empty and so selects the default.
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  return base.empty() ? std::string(k_vt_default_base) : base;
}

EnrichLookup VtProvider::lookup(const std::string& ioc, const std::string& ioc_type) {
  if (text::is_blank(m_settings.api_key)) {
    return finished_lookup(EnrichError::skipped());
  }
  // The task keeps the raw this pointer, so the provider must outlive it; the strings are copied.
  return start_lookup([this, ioc, ioc_type] { return lookup_now(ioc, ioc_type); });
}

EnrichOutcome VtProvider::lookup_now(const std::string& ioc, const std::string& ioc_type) const {
  if (text::is_blank(m_settings.api_key)) {
    return EnrichError::skipped();
  }
  // Checked before the address is built, so an unsupported type is skipped silently and only a
  // malformed value is logged.
  if (ioc_type != "ip" && ioc_type != "domain" && ioc_type != "md5" && ioc_type != "sha1" &&
      ioc_type != "sha256") {
    return EnrichError::skipped();
  }
  // Imported values are outside input: one that could leave its path segment would choose
  // where the key goes.
  std::optional<std::string> address = vt_lookup_address(m_settings.base, ioc_type, ioc);
  if (!address) {
    // The {:?} format quotes the value and escapes control characters, so it cannot break up the
    // log line.
    err("[!] VT lookup skipped for ({} {:?}): not a valid {} value", ioc_type, ioc, ioc_type);
    return EnrichError::skipped();
  }
  auto client =
      net::HttpClient::create({.user_agent = std::string(k_vt_user_agent), .timeout = m_settings.timeout});
  if (!client) {
    return EnrichError::http(error_text(client.error()));
  }
  auto answer = (*client)->send(
      net::HttpRequest::get(*address).header("x-apikey", m_settings.api_key).same_origin_redirects_only());
  if (!answer) {
    return EnrichError::http(error_text(answer.error()));
  }
  const std::string status = answer->status_text();
  err("[vt] {} {} -> http_status={}", ioc_type, ioc, status);
  // An unknown indicator (404) or a used-up request quota (429) counts as skipped, not as an
  // error.
  if (answer->status == 404 || answer->status == 429) {
    return EnrichError::skipped();
  }
  // Other success codes, such as 204, are errors here too.
  if (answer->status != 200) {
    return EnrichError::http(fmt::format("VT {} {}", status, *address));
  }
  EnrichOutcome outcome = read_vt_answer(ioc_type, answer->body);
  if (const auto* r = std::get_if<EnrichResult>(&outcome)) {
    // Keeps an absent number ("None") apart from a real zero ("Some(0)") in the log.
    auto shown = [](const std::optional<int32_t>& v) { return v ? fmt::format("Some({})", *v) : "None"; };
    err("[vt] {} {} -> vt_score={} vt_hits={}", ioc_type, ioc, shown(r->vt_score), shown(r->vt_hits));
  }
  return outcome;
}

}  // namespace vt::enrich
