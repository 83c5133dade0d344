// Rule-file bytes from anywhere: reading, checking, storing and scanning one file must end,
// store it only when it is non-blank UTF-8, and never fail on the database side.
#include "engine/rules/rule_files.hpp"
#include "engine/rules/rule_import.hpp"
#include "fuzz/fuzz_store.hpp"
#include "shared/db.hpp"
#include "shared/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

vt::fuzz::FuzzStore& store() {
  static vt::fuzz::FuzzStore s = vt::fuzz::make_fuzz_store("rule-file-fuzz");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vt::fuzz::FuzzStore& s = store();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = s.dir / "rules" / "rule.yar";
  vt::fuzz::write_input(file, bytes);
  auto read = vt::rules::read_rule_file(file, false);
  const bool storable = vt::text::is_valid_utf8(bytes) && !vt::text::is_blank(bytes);
  if (read.has_value() != storable || (read && *read != bytes)) {
    std::abort();
  }
  std::fflush(stdout);
  auto added = vt::rules::import_rule_files(s.db, (s.dir / "rules").string(), "yara");
  auto found = vt::rules::extract_iocs_from_rule_artifacts(s.db);
  if (!added || !found || *added != (storable ? 1u : 0u)) {
    std::abort();
  }
  (void)s.db.exec("DELETE FROM iocs; DELETE FROM artifacts;");
  return 0;
}
