/*
 * Turns a raw request target into an answer: the query is cut off, the path is matched to a route,
 * and the route's handler is called. The order of checks decides which error a client sees:
 * unknown path, then method, then a malformed id or query, and the key last. Ids are decoded only
 * after the path has been split. Nothing is kept between requests.
 */
#include "engine/taxii/router.hpp"

#include "engine/taxii/key_check.hpp"
#include "engine/taxii/objects_query.hpp"
#include "engine/taxii/objects_route.hpp"
#include "shared/text.hpp"

#include <string>
#include <vector>

namespace vt::taxii {
namespace {

enum class Route { none, discovery, api_root, collections, collection, objects };

// raw_id is a view into the request target, still percent-encoded, and is filled only for the two
// routes that carry an id.
struct Matched {
  Route route = Route::none;
  std::string_view raw_id;
};

// Keeps empty segments, so n slashes always give n + 1 parts: "x/objects/" becomes "x", "objects"
// and "". The matcher relies on this to recognise a trailing slash.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) {
      return out;
    }
    start = slash + 1;
  }
}

// `path` begins with "/"; segments after the fixed ones are matched exactly, the last one
// may be an empty one (the trailing slash) where the route allows it.
Matched match_route(std::string_view path) {
  // The slash is required here: "/taxii2" without it matches no route.
  if (path == "/taxii2/") {
    return {Route::discovery, {}};
  }
  if (path == "/taxii2/api/") {
    return {Route::api_root, {}};
  }
  constexpr std::string_view k_collections = "/taxii2/api/collections";
  if (!path.starts_with(k_collections)) {
    return {};
  }
  std::string_view rest = path.substr(k_collections.size());
  if (rest.empty() || rest == "/") {
    return {Route::collections, {}};
  }
  // The prefix test also lets through longer words such as "/taxii2/api/collectionsx", which are
  // turned away here.
  if (rest.front() != '/') {
    return {};
  }
  std::vector<std::string_view> parts = split_segments(rest.substr(1));
  // An empty id, as in "/taxii2/api/collections//objects", is no route.
  if (parts.empty() || parts[0].empty()) {
    return {};
  }
  const std::string_view id = parts[0];
  if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty())) {
    return {Route::collection, id};
  }
  // With a single part already handled above, parts[1] exists here.
  if (parts[1] == "objects" && (parts.size() == 2 || (parts.size() == 3 && parts[2].empty()))) {
    return {Route::objects, id};
  }
  return {};
}

TaxiiAnswer bad_request(std::string text) {
  return TaxiiAnswer{400, "text/plain; charset=utf-8", std::move(text), {}};
}

TaxiiAnswer get_collection(const TaxiiServerState& state, std::optional<std::string_view> authorization,
                           std::string_view id) {
  // The key comes before the lookup, so a caller without it gets 401 whether or not the id exists.
  if (!check_bearer_key(authorization, state.api_key)) {
    return status_answer(401);
  }
  for (const TaxiiCollectionInfo& info : collection_table()) {
    if (info.id == id) {
      return taxii_answer(200, collection_document(info));
    }
  }
  return taxii_answer(404, not_found_document());
}

}  // namespace

TaxiiAnswer route_taxii_request(const TaxiiServerState& state, const TaxiiRequest& request) {
  std::string_view target = request.target;
  size_t question = target.find('?');
  // Without a "?" the position is npos, and substr then takes the whole target. The query stays
  // unset in that case, whereas a bare trailing "?" gives one that is set but empty.
  std::string_view path = target.substr(0, question);
  std::optional<std::string_view> query;
  if (question != std::string_view::npos) {
    query = target.substr(question + 1);
  }
  const Matched m = match_route(path);
  if (m.route == Route::none) {
    return status_answer(404);
  }
  if (request.method != "GET" && request.method != "HEAD") {
    TaxiiAnswer a = status_answer(405);
    a.allow = "GET, HEAD";
    return a;
  }
  std::string id;
  if (m.route == Route::collection || m.route == Route::objects) {
    // The path is already split, so "a%2Fb" arrives as one segment and only now becomes "a/b".
    id = percent_decode(m.raw_id, false);
    if (!text::is_valid_utf8(id)) {
      return bad_request("Invalid URL: the collection id is not valid UTF-8 once decoded");
    }
  }
  const auto& auth = request.authorization;
  switch (m.route) {
    case Route::discovery:
      return check_bearer_key(auth, state.api_key) ? taxii_answer(200, discovery_document(state.base_url))
                                                   : status_answer(401);
    case Route::api_root:
      return check_bearer_key(auth, state.api_key) ? taxii_answer(200, api_root_document())
                                                   : status_answer(401);
    case Route::collections:
      return check_bearer_key(auth, state.api_key) ? taxii_answer(200, collections_document())
                                                   : status_answer(401);
    case Route::collection:
      return get_collection(state, auth, id);
    case Route::objects: {
      auto q = extract_objects_query(query);
      if (!q) {
        return bad_request(q.error().message());
      }
      // No key check shows in this case because taxii_get_objects makes it as its first step.
      return taxii_get_objects(state, auth, id, *q);
    }
    // Already answered with 404 above; listed so that the switch names every Route.
    case Route::none:
      break;
  }
  return status_answer(404);
}

}  // namespace vt::taxii
