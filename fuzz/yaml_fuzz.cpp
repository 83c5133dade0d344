// YAML text from anywhere (configuration files, rule text): the reader must end, in bounded
// memory, and its two readings must agree: what the strict root reading accepts, the node
// reading accepts as a mapping with at least those keys.
#include "shared/yaml.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Visits every node without recursion, as callers read them.
void walk(const YAML::Node& root) {
  std::vector<YAML::Node> todo{root};
  size_t seen = 0;
  while (!todo.empty() && ++seen < 100000) {
    YAML::Node n = todo.back();
    todo.pop_back();
    (void)vt::yaml::kind_of(n);
    if (n.IsMap()) {
      (void)vt::yaml::expect_record(n);
      (void)vt::yaml::optional_string(n, "title");
      for (const auto& kv : n) {
        todo.push_back(kv.first);
        todo.push_back(kv.second);
      }
    } else if (n.IsSequence()) {
      (void)vt::yaml::string_list(n);
      for (const auto& item : n) {
        todo.push_back(item);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = vt::yaml::parse_document(text);
  if (doc) {
    walk(*doc);
  }
  auto entries = vt::yaml::strict_root_entries(text);
  if (entries && (!doc || !doc->IsMap() || doc->size() < entries->size())) {
    __builtin_trap();
  }
  return 0;
}
