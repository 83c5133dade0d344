// IOC-file bytes from anywhere: the import must end, store UTF-8 text and refuse anything else,
// count every pair it meets, and leave no transaction open.
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "shared/db.hpp"
#include "shared/fileio.hpp"
#include "shared/schema.hpp"
#include "shared/text.hpp"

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
    std::string tmpl = (std::filesystem::temp_directory_path() / "ioc-file-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::abort();
    }
    auto db = vt::db::Database::open("file::memory:");
    if (!db || !vt::db::init_db(*db)) {
      std::abort();
    }
    return Setup{std::filesystem::path(tmpl) / "iocs.txt", std::move(db).value()};
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    auto out = vt::fileio::OutputFile::create(s.file);
    if (!out || !out->write(bytes) || !out->close()) {
      std::abort();
    }
  }
  const auto now = "2024-01-01T00:00:00+00:00";
  auto first = vt::offline_ingestion::import_ioc_file(s.db, s.file, "fuzz", "file://local", now);
  if (first.has_value() != vt::text::is_valid_utf8(bytes) || s.db.in_transaction()) {
    std::abort();
  }
  if (first) {
    auto again = vt::offline_ingestion::import_ioc_file(s.db, s.file, "fuzz", "file://local", now);
    if (!again || first->lines_seen != first->inserted + first->skipped || again->inserted != 0 ||
        again->lines_seen != first->lines_seen || again->item_id != first->item_id) {
      std::abort();
    }
  }
  // The shape rules never fail, whatever the text.
  (void)vt::offline_ingestion::infer_ioc_type(bytes);
  (void)vt::offline_ingestion::normalize_ioc_type("domain", bytes);
  (void)s.db.exec("DELETE FROM iocs; DELETE FROM items;");
  return 0;
}
