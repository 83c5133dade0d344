#pragma once

// A strict reader of a STIX 2.x bundle that keeps only what the import looks at. It reads
// events (no tree of the whole file), so a bundle of any size or nesting depth costs memory for
// the kept members only and never recursion.

#include "shared/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::offline_ingestion {

// One element of "external_references" that is an object with the string members
// "source_name" and "external_id".
struct ExternalReference {
  std::string source_name;
  std::string external_id;

  bool operator==(const ExternalReference&) const = default;
};

// One element of "objects" that is an object with a string "type". A member given twice counts
// by its last value, and a member of another JSON type counts as absent.
struct BundleObject {
  std::string type;
  std::optional<std::string> name;
  std::optional<std::string> pattern;
  // Present when the member is an array; holds its usable references in order.
  std::optional<std::vector<ExternalReference>> external_references;

  bool operator==(const BundleObject&) const = default;
};

struct StixBundle {
  std::string type;
  std::optional<std::string> id;      // absent or null: none
  std::vector<BundleObject> objects;  // absent or null: none

  bool operator==(const StixBundle&) const = default;
};

// Reads the record {"type": string, "id": string|null, "objects": array|null} (other members
// ignored), or the same three as a JSON array in that order. Fails, with kind parse, on text
// that is not one JSON value (a byte-order mark, trailing text and bad UTF-8 included), a
// missing "type", a member given twice or of another type, and an array of another length.
Result<StixBundle> read_stix_bundle(std::string_view text);

}  // namespace vt::offline_ingestion
