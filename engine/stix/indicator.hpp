#pragma once

// STIX 2.1 indicator objects and the bundle that carries them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::stix {

// One indicator. Empty texts, empty lists and absent values are left out of the object:
// STIX forbids null properties and empty lists.
struct Indicator {
  std::string id;  // "indicator--" and a version 4 UUID (new_stix_id)
  std::string created;
  std::string modified;
  std::string valid_from;
  std::string pattern;
  std::string pattern_type = "stix";
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<std::string> labels;
  std::optional<int64_t> confidence;
  // Custom property of the IOC export: the first-seen text as stored, written as it is.
  std::optional<std::string> first_seen;
};

// The indicator as a JSON object with "type" "indicator", "spec_version" "2.1" and its other
// properties; members come in ascending byte order of their names.
nlohmann::json indicator_json(const Indicator& indicator);

// The same object written straight as compact JSON text onto `out`, without building a tree:
// for valid UTF-8 it is byte for byte indicator_json(indicator).dump(); ill-formed bytes are
// written as U+FFFD. The TAXII objects route writes thousands of indicators per answer.
void append_indicator_json(std::string& out, const Indicator& indicator);

// `text` as a JSON string (quotes included), escaped as nlohmann's compact dump escapes it;
// ill-formed UTF-8 is repaired to U+FFFD first.
void append_json_string(std::string& out, std::string_view text);

// {"type": "bundle", "id": "bundle--<uuid>", "objects": [...]} in that member order; without
// "objects" when there are none.
nlohmann::ordered_json bundle_json(std::vector<nlohmann::json> objects);

}  // namespace vt::stix
