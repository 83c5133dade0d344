// STIX bundle bytes from anywhere: the reader must end without recursion, accept only JSON, and
// the import must store the bundle exactly when the reader takes it and its type is "bundle".
#include "engine/offline_ingestion/bundle_reader.hpp"
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "engine/stix/pattern_iocs.hpp"
#include "fuzz/fuzz_store.hpp"
#include "shared/db.hpp"
#include "shared/text.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

vt::fuzz::FuzzStore& store() {
  static vt::fuzz::FuzzStore s = vt::fuzz::make_fuzz_store("stix-bundle-fuzz");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vt::fuzz::FuzzStore& s = store();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto bundle = vt::offline_ingestion::read_stix_bundle(bytes);
  if (bundle) {
    // Only one JSON value, in UTF-8, is ever taken.
    if (!vt::text::is_valid_utf8(bytes) || !nlohmann::json::accept(bytes.begin(), bytes.end())) {
      std::abort();
    }
    for (const auto& object : bundle->objects) {
      if (object.pattern) {
        for (const auto& ioc : vt::stix::pattern_iocs(*object.pattern)) {
          if (ioc.value.empty() || object.pattern->find(ioc.value) == std::string::npos) {
            std::abort();
          }
        }
      }
    }
  }
  vt::fuzz::write_input((s.dir / "bundle.json"), bytes);
  auto stats = vt::offline_ingestion::import_stix_bundle(s.db, (s.dir / "bundle.json"), "fuzz",
                                                         "file://local", "2024-01-01T00:00:00+00:00");
  const bool storable = bundle && bundle->type == "bundle";
  if (stats.has_value() != storable || s.db.in_transaction()) {
    std::abort();
  }
  (void)s.db.exec("DELETE FROM iocs; DELETE FROM item_tags; DELETE FROM tags; DELETE FROM items;");
  return 0;
}
