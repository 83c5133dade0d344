#pragma once

// The fixed documents of the TAXII 2.1 server and the answer every route returns.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::taxii {

// Content-Type of every answer with a TAXII body (no blank before "version").
inline constexpr std::string_view k_taxii_content_type = "application/taxii+json;version=2.1";
// The media type a collection lists for its objects (one blank after the semicolon).
inline constexpr std::string_view k_stix_media_type = "application/stix+json; version=2.1";

inline constexpr std::string_view k_public_collection_id = "vorne-public-iocs";
inline constexpr std::string_view k_osint_collection_id = "osint-taxii-iocs";

// What the server knows for its whole life; built once at start and only read by requests.
struct TaxiiServerState {
  std::string db_path;
  std::string base_url;                // "http://" and the --bind text as typed
  std::optional<std::string> api_key;  // none: every client is let in
};

// One complete HTTP answer of a route. No content type and an empty body: a bare status.
struct TaxiiAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> allow;  // the Allow header of a 405

  friend bool operator==(const TaxiiAnswer&, const TaxiiAnswer&) = default;
};

TaxiiAnswer status_answer(int status);
TaxiiAnswer taxii_answer(int status, std::string body);

struct TaxiiCollectionInfo {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  bool can_read = true;
  bool can_write = false;
  std::vector<std::string_view> media_types;
};

// The two collections, in the order the collections document lists them.
const std::vector<TaxiiCollectionInfo>& collection_table();

// base_url without its trailing "/" characters, then "/taxii2/api/".
std::string api_root_url(std::string_view base_url);

// Compact JSON documents, members in their fixed order.
std::string discovery_document(std::string_view base_url);
std::string api_root_document();
std::string collections_document();
std::string collection_document(const TaxiiCollectionInfo& info);
std::string not_found_document();
// A TAXII error message: {"title", "description", "http_status"} (the status as text).
std::string error_document(std::string_view title, std::string_view description, int http_status);

}  // namespace vt::taxii
