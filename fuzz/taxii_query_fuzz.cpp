// Request targets from any client of taxii-serve: the route table, the id decoding and the
// objects query (limit, next and the parameters it ignores such as added_after). The first
// input byte picks the method; the answer always has a status the server may send.
#include "engine/taxii/objects_query.hpp"
#include "engine/taxii/router.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static const std::string_view k_methods[] = {"GET", "HEAD", "POST", "DELETE"};
  std::string_view method = k_methods[data[0] % 4];
  std::string_view target(reinterpret_cast<const char*>(data + 1), size - 1);

  auto query = vt::taxii::extract_objects_query(target);
  if (query) {
    uint32_t limit = vt::taxii::effective_limit(*query);
    if (limit < 1 || limit > vt::taxii::k_max_objects_limit) {
      std::abort();
    }
  }
  // A collection id that is neither of the two reads no database; the key check refuses the
  // rest before the path is opened.
  static const vt::taxii::TaxiiServerState k_state{"/nonexistent/fuzz.db", "http://127.0.0.1:8080",
                                                   "fuzz-key"};
  vt::taxii::TaxiiAnswer a = vt::taxii::route_taxii_request(k_state, {method, target, std::nullopt});
  switch (a.status) {
    case 200:
    case 400:
    case 401:
    case 404:
    case 405:
      break;
    default:
      std::abort();
  }
  return 0;
}
