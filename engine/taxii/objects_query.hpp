#pragma once

// The query string of the objects route, and the decoding of the texts of a request target.

#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::taxii {

struct TaxiiObjectsQuery {
  std::optional<uint32_t> limit;
  std::optional<std::string> next;  // accepted, never used: the server does no paging

  friend bool operator==(const TaxiiObjectsQuery&, const TaxiiObjectsQuery&) = default;
};

inline constexpr uint32_t k_default_objects_limit = 1000;
inline constexpr uint32_t k_max_objects_limit = 5000;

// Reads `limit` and `next` from a form-encoded query (names and values decoded; other names
// ignored). Refuses a limit that is not an unsigned 32-bit decimal (digits with an optional
// leading "+", not empty) and a limit or next given twice; the error text says which.
Result<TaxiiObjectsQuery> extract_objects_query(std::optional<std::string_view> query);

// The limit, or 1000 without one; 0 becomes 1 and anything above 5000 becomes 5000.
uint32_t effective_limit(const TaxiiObjectsQuery& query);

// %XX sequences decoded (a malformed one is kept as it stands); with `plus_is_space`, as in
// form encoding, "+" is a blank. The bytes are returned as decoded, valid UTF-8 or not.
std::string percent_decode(std::string_view text, bool plus_is_space);

// The text made safe as one URL path segment: every byte other than letters, digits and
// -._~!$&'()*+,;=:@ is percent-encoded, "/", "?", "#" and "%" included.
std::string percent_encode_segment(std::string_view text);

// The text made safe as a query value: every byte other than letters, digits and -._~ is
// percent-encoded.
std::string percent_encode_query_value(std::string_view text);

}  // namespace vt::taxii
