#pragma once

// The three answer records of the URLhaus API and their strict readers.

#include "engine/enrich/enricher.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::enrich {

struct UrlResp {
  std::string query_status;
  std::optional<std::string> url_status;
  std::optional<std::string> date_added;
  std::optional<std::string> host;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> urlhaus_reference;
};

struct HostResp {
  std::string query_status;
  std::optional<std::string> firstseen;
  std::optional<uint64_t> url_count;
  std::optional<std::string> urlhaus_reference;
  std::optional<std::vector<std::string>> tags;
};

struct PayloadResp {
  std::string query_status;
  std::optional<std::string> md5_hash;
  std::optional<std::string> sha256_hash;
  std::optional<std::string> firstseen;
  std::optional<std::string> lastseen;
  std::optional<std::string> file_type;
  std::optional<std::string> signature;
  std::optional<uint64_t> url_count;
  std::optional<std::string> urlhaus_download;
};

// Each answer is one JSON object: keys match exactly, unknown keys are skipped, a known key
// given twice, a value of the wrong type or a missing query_status make it undecodable (kind
// parse). Null counts as absent. A count is an unsigned integer or a text of decimal digits
// with at most one leading "+".
Result<UrlResp> decode_url_resp(std::string_view body);
Result<HostResp> decode_host_resp(std::string_view body);
Result<PayloadResp> decode_payload_resp(std::string_view body);

// The URLhaus fields of a lookup's outcome; an answer whose query_status is not "ok" gives an
// empty record.
EnrichResult urlhaus_result(const UrlResp& r);
EnrichResult urlhaus_result(const HostResp& r);
EnrichResult urlhaus_result(const PayloadResp& r);

}  // namespace vt::enrich
