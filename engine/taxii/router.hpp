#pragma once

// The route table of the TAXII server, matched on the raw request target so that a "%2F" in a
// collection id stays inside its segment.

#include "engine/taxii/documents.hpp"

#include <optional>
#include <string_view>

namespace vt::taxii {

struct TaxiiRequest {
  std::string_view method;                        // HEAD is answered as GET; the server leaves out the body
  std::string_view target;                        // path and query as sent, still percent-encoded
  std::optional<std::string_view> authorization;  // the first Authorization header
};

// Routes, each for GET and HEAD:
//   /taxii2/                              discovery
//   /taxii2/api/                          API root
//   /taxii2/api/collections[/]            collections
//   /taxii2/api/collections/:id[/]        one collection
//   /taxii2/api/collections/:id/objects[/] objects
// Another path: 404 with no body. Another method on a listed path: 405 with "Allow: GET, HEAD".
// An id whose decoding is not UTF-8, or a refused objects query: 400, before the key check.
TaxiiAnswer route_taxii_request(const TaxiiServerState& state, const TaxiiRequest& request);

}  // namespace vt::taxii
