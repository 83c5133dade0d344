#pragma once

// The client side of `taxii-ingest`: one GET that yields a JSON value, and the readers of the
// answers it gets (the collections document and the objects envelope).

#include "engine/net/http.hpp"
#include "shared/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::taxii {

// What every request of the pull sends as Accept.
inline constexpr std::string_view k_taxii_accept = "application/taxii+json;version=2.1";

// GETs `url` (with `authorization` as the Authorization header when given, and no redirects
// then, so the key never goes to another host) and parses the body as one JSON value.
// Errors: the client's own; "HTTP {status reason} for {url}: {body}" outside 2xx; "unexpected
// content type {type} for {url} (expected application/taxii+json;version=2.1)" when the
// answer is not JSON by its Content-Type; "JSON decode failed for {url}: {reason}\nBody: {body}".
// A member that decides what is read (collections, objects, more, next; and id, title, type
// of an entry) given twice in one object is a decoding failure.
Result<nlohmann::json> taxii_get_json(const net::HttpClient& client, const std::string& url,
                                      const std::optional<std::string>& authorization);

// The body of an answer as taxii_get_json reads it, after the status and content type checks.
Result<nlohmann::json> parse_taxii_body(std::string_view url, std::string_view body);

struct Collection {
  std::string id;
  std::optional<std::string> title;
};

struct CollectionList {
  std::vector<Collection> collections;
};

// The records read from a parsed value: an object (other members ignored) or an array of the
// members' values in declared order. Errors are the reader's: "missing field `id`", "invalid
// type: integer `5`, expected a string", "invalid type: map, expected struct Collection", ...
Result<Collection> read_collection(const nlohmann::json& value);
Result<CollectionList> read_collection_list(const nlohmann::json& value);

// One object of an objects answer as it is stored: its "id" and "type" when they are strings
// (else empty), and the object written out again as compact JSON, members sorted by name.
struct PulledObject {
  std::string id;
  std::string type;
  std::string raw;
};

struct ObjectsPage {
  std::vector<PulledObject> objects;
  std::optional<std::string> next;  // present when the server has more after this page
};

// Reads one objects answer (a TAXII envelope). Without "objects" it holds none. Errors name
// `url`: an answer that is not a JSON object, "objects" that is not an array, an element that
// is not an object, "more" that is not a boolean, and "more" true without a usable "next".
Result<ObjectsPage> read_objects_page(const nlohmann::json& envelope, std::string_view url);

}  // namespace vt::taxii
