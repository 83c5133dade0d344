// IOC-file bytes from anywhere: the import must end, store UTF-8 text and refuse anything else,
// count every pair it meets, and leave no transaction open.
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "fuzz/fuzz_store.hpp"
#include "shared/db.hpp"
#include "shared/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

vt::fuzz::FuzzStore& store() {
  static vt::fuzz::FuzzStore s = vt::fuzz::make_fuzz_store("ioc-file-fuzz");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vt::fuzz::FuzzStore& s = store();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vt::fuzz::write_input((s.dir / "iocs.txt"), bytes);
  const auto now = "2024-01-01T00:00:00+00:00";
  auto first =
      vt::offline_ingestion::import_ioc_file(s.db, (s.dir / "iocs.txt"), "fuzz", "file://local", now);
  if (first.has_value() != vt::text::is_valid_utf8(bytes) || s.db.in_transaction()) {
    std::abort();
  }
  if (first) {
    auto again =
        vt::offline_ingestion::import_ioc_file(s.db, (s.dir / "iocs.txt"), "fuzz", "file://local", now);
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
