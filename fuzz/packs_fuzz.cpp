// Reference pack files (a pack folder may be any folder, VORNE_TI_REFERENCE_DIR): the three
// readers must end in bounded time and memory, and the fast JSON layer under them must judge a
// text as the strict reader does: the same texts refused with the same error, the same values.
#include "engine/ref_intel/packs.hpp"
#include "engine/ref_intel/record_reader.hpp"
#include "shared/strict_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using vt::ref_intel::detail::Element;

nlohmann::json to_tree(Element v) {
  nlohmann::json out = vt::ref_intel::detail::tree_value(v);
  if (out.is_array()) {
    simdjson::dom::array items = v.get_array().value_unsafe();
    for (Element item : items) {
      out.push_back(to_tree(item));
    }
  } else if (out.is_object()) {
    simdjson::dom::object members = v.get_object().value_unsafe();
    for (auto [key, value] : members) {
      out[std::string(key)] = to_tree(value);
    }
  }
  return out;
}

void check_against_strict_reader(std::string_view text) {
  auto strict = vt::strict_json::parse_strict(text);
  auto fast = vt::ref_intel::detail::PackJson::parse(text, 0);
  vt::Result<void> unique =
      fast ? vt::ref_intel::detail::check_unique_keys(fast->root()) : vt::Result<void>();
  if (!strict) {
    const vt::Error& why = fast ? unique.error() : fast.error();
    if ((fast && unique) || why.message() != strict.error().message()) {
      __builtin_trap();
    }
    return;
  }
  if (!fast || !unique) {
    __builtin_trap();
  }
  // The values are the same (numbers compared as the strict reader reads them).
  if (text.size() < 100000 && to_tree(fast->root()) != *strict) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_against_strict_reader(text);
  (void)vt::ref_intel::parse_actor_pack(text);
  (void)vt::ref_intel::parse_mitre_baseline_pack(text);
  (void)vt::ref_intel::parse_malware_families(text);
  return 0;
}
