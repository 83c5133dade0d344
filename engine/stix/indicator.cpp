#include "engine/stix/indicator.hpp"

#include "engine/stix/common.hpp"

#include <utility>

namespace vt::stix {

namespace {

void put_text(nlohmann::json& object, const char* key, const std::string& value) {
  if (!value.empty()) {
    object[key] = value;
  }
}

void put_text(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (value) {
    put_text(object, key, *value);
  }
}

}  // namespace

nlohmann::json indicator_json(const Indicator& indicator) {
  // A plain json object keeps its members sorted by name, which is the order wanted.
  nlohmann::json object = nlohmann::json::object();
  object["type"] = "indicator";
  object["spec_version"] = "2.1";
  put_text(object, "id", indicator.id);
  put_text(object, "created", indicator.created);
  put_text(object, "modified", indicator.modified);
  put_text(object, "valid_from", indicator.valid_from);
  put_text(object, "pattern", indicator.pattern);
  put_text(object, "pattern_type", indicator.pattern_type);
  put_text(object, "name", indicator.name);
  put_text(object, "description", indicator.description);
  if (!indicator.labels.empty()) {
    object["labels"] = indicator.labels;
  }
  if (indicator.confidence) {
    object["confidence"] = *indicator.confidence;
  }
  if (indicator.first_seen) {
    object["first_seen"] = *indicator.first_seen;
  }
  return object;
}

nlohmann::ordered_json bundle_json(std::vector<nlohmann::json> objects) {
  nlohmann::ordered_json bundle = nlohmann::ordered_json::object();
  bundle["type"] = "bundle";
  bundle["id"] = new_stix_id("bundle");
  if (!objects.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (nlohmann::json& o : objects) {
      // The ordered copy takes the members in the sorted order the plain object holds them.
      list.push_back(nlohmann::ordered_json(std::move(o)));
    }
    bundle["objects"] = std::move(list);
  }
  return bundle;
}

}  // namespace vt::stix
