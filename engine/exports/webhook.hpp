#pragma once

// The webhook push of `auto-export`. The address and the extra headers may carry secrets (a
// token in the path or an Authorization header): no output line and no error text shows them.

#include "engine/net/http.hpp"
#include "shared/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace vt::exports {

// Without a time limit of the client's (none or 0), the push waits at most this long.
inline constexpr std::chrono::seconds k_webhook_fallback_timeout{120};

// The extra headers of the --webhook-header entries, in order: name and value around the first
// ':', each trimmed; an entry without ':' gives none.
std::vector<net::HttpHeader> webhook_headers(const std::vector<std::string>& entries);

// POSTs the document as compact JSON (application/json, then the extra headers) to `url`, an
// http(s) address, without following redirects. On a 2xx answer prints "[+] Webhook push ok";
// otherwise fails with "webhook POST failed: {status} {body}", or with the client's error when
// no answer came (time-out, connection, invalid URL or header), the address and the headers
// replaced by "[hidden]" wherever they stand in those texts.
Result<void> push_webhook_iocs(const net::HttpClient& client, const std::string& url,
                               const std::vector<std::string>& header_entries,
                               const nlohmann::json& document);

}  // namespace vt::exports
