#pragma once

// A TAXII 2.1 client for tests: it walks a server from discovery to the objects of every
// readable collection and notes whatever a TAXII 2.1 client would trip over.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

struct TaxiiWalk {
  std::vector<std::string> problems;  // empty when the server answered as TAXII 2.1 asks
  std::vector<std::string> collection_ids;
  std::map<std::string, std::vector<nlohmann::json>> objects;  // by collection id
};

// GETs `discovery_url` (http://host:port/path), the default API root, its collections, each
// collection and the objects of each readable one with "?limit={limit}", sending
// "Authorization: Bearer {key}" when a key is given. Checks the status, the Content-Type
// (application/taxii+json with version=2.1), the members and types of each resource, that an
// envelope holds at most `limit` objects, and the STIX of every object.
TaxiiWalk walk_taxii_server(const std::string& discovery_url, const std::optional<std::string>& key,
                            unsigned limit);

// True for "application/taxii+json;version=2.1" and the same with blanks or another parameter
// order; false for another type or version.
bool is_taxii21_content_type(const std::string& value);

}  // namespace vt::test
