// STIX bundle bytes from anywhere: the reader must end without recursion, accept only JSON, and
// the import must store the bundle exactly when the reader takes it and its type is "bundle".
#include "engine/offline_ingestion/bundle_reader.hpp"
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "engine/stix/pattern_iocs.hpp"
#include "shared/db.hpp"
#include "shared/fileio.hpp"
#include "shared/schema.hpp"
#include "shared/text.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

struct Setup {
  std::filesystem::path file;
  vt::db::Database db;
};

Setup& setup() {
  static Setup s = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "stix-bundle-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::abort();
    }
    auto db = vt::db::Database::open("file::memory:");
    if (!db || !vt::db::init_db(*db)) {
      std::abort();
    }
    return Setup{std::filesystem::path(tmpl) / "bundle.json", std::move(db).value()};
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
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
  {
    auto out = vt::fileio::OutputFile::create(s.file);
    if (!out || !out->write(bytes) || !out->close()) {
      std::abort();
    }
  }
  auto stats = vt::offline_ingestion::import_stix_bundle(s.db, s.file, "fuzz", "file://local",
                                                         "2024-01-01T00:00:00+00:00");
  const bool storable = bundle && bundle->type == "bundle";
  if (stats.has_value() != storable || s.db.in_transaction()) {
    std::abort();
  }
  (void)s.db.exec("DELETE FROM iocs; DELETE FROM item_tags; DELETE FROM tags; DELETE FROM items;");
  return 0;
}
