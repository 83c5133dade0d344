/*
 * Builds the JSON texts a TAXII server sends and wraps a body and status into an answer. Each
 * document function fills an ordered_json, which writes members in the order they were assigned,
 * and passes it through compact() to get its text. The list of collections and the document of a
 * single one share collection_info_json(), so a collection reads the same in both. The only state
 * kept between calls is the constant collection table.
 */
#include "engine/taxii/documents.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace vt::taxii {
namespace {

using nlohmann::ordered_json;

std::string compact(const ordered_json& document) {
  return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json collection_info_json(const TaxiiCollectionInfo& info) {
  ordered_json o = ordered_json::object();
  o["id"] = info.id;
  o["title"] = info.title;
  o["description"] = info.description;
  o["can_read"] = info.can_read;
  o["can_write"] = info.can_write;
  ordered_json types = ordered_json::array();
  for (std::string_view t : info.media_types) {
    types.push_back(t);
  }
  o["media_types"] = std::move(types);
  return o;
}

}  // namespace

TaxiiAnswer status_answer(int status) {
  return TaxiiAnswer{status, {}, {}, {}};
}

TaxiiAnswer taxii_answer(int status, std::string body) {
  return TaxiiAnswer{status, std::string(k_taxii_content_type), std::move(body), {}};
}

const std::vector<TaxiiCollectionInfo>& collection_table() {
  // Built on the first call and shared by later ones, so returned references stay valid. The
  // entries hold string views, so their texts must outlive the table, as literals and constants
  // do.
  static const std::vector<TaxiiCollectionInfo> k_table = {
      {k_public_collection_id,
       "VorNE Curated IOCs",
       "Indicators curated by VorNE CTI ingestion",
       true,
       false,
       {k_stix_media_type}},
      {k_osint_collection_id,
       "OSINT TAXII IOCs",
       "Indicators pulled from external TAXII feeds",
       true,
       false,
       {k_stix_media_type}},
  };
  return k_table;
}

std::string api_root_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') {
    base_url.remove_suffix(1);
  }
  return std::string(base_url) + "/taxii2/api/";
}

std::string discovery_document(std::string_view base_url) {
  const std::string root = api_root_url(base_url);
  ordered_json o = ordered_json::object();
  o["title"] = "VorNE TAXII Discovery";
  o["description"] = "VorNE TI internal TAXII 2.1 service";
  o["default"] = root;
  o["api_roots"] = ordered_json::array({root});
  return compact(o);
}

std::string api_root_document() {
  ordered_json o = ordered_json::object();
  o["description"] = "STIX indicators from local VorNE TI DB";
  o["max_content_length"] = 10000000;
  o["title"] = "VorNE TAXII API Root";
  o["versions"] = ordered_json::array({"2.1", "2.0"});
  return compact(o);
}

std::string collections_document() {
  ordered_json list = ordered_json::array();
  for (const TaxiiCollectionInfo& info : collection_table()) {
    list.push_back(collection_info_json(info));
  }
  ordered_json o = ordered_json::object();
  o["collections"] = std::move(list);
  return compact(o);
}

std::string collection_document(const TaxiiCollectionInfo& info) {
  return compact(collection_info_json(info));
}

std::string not_found_document() {
  ordered_json o = ordered_json::object();
  o["detail"] = "collection id not found";
  o["title"] = "Not Found";
  return compact(o);
}

std::string error_document(std::string_view title, std::string_view description, int http_status) {
  ordered_json o = ordered_json::object();
  o["title"] = title;
  o["description"] = description;
  o["http_status"] = std::to_string(http_status);
  return compact(o);
}

}  // namespace vt::taxii
