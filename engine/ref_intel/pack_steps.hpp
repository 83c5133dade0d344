#pragma once

// The MITRE baseline and malware family imports in two steps (internal to ref_intel): reading
// and checking the file, which needs no database and may run on another thread, then writing
// it. The start-up reads both while the actor pack is being written; each is still written in
// its turn and prints what it printed before, in the same order.

#include "engine/ref_intel/packs.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ref_intel::detail {

// The MITRE pack as the import reads it: its texts point into the parsed document, which
// `document` keeps (the pack is megabytes; its texts are not copied).
using MitrePackView = BasicMitreBaselinePack<std::string_view>;
struct MitrePackFile {
  std::shared_ptr<const void> document;
  MitrePackView pack;
};
Result<MitrePackFile> parse_mitre_pack_in_place(std::string_view text, size_t read_ahead);

// The error is the reason printed after "failed to load MITRE baseline pack: ".
Result<MitrePackFile> read_mitre_pack_file(const std::string& path);
Result<size_t> write_mitre_pack(db::Database& db, const Result<MitrePackFile>& file);

// Nothing when no file exists at the path (nothing is printed or written); else the entries or
// the reason printed after "failed to load malware family pack: ".
using FamilyPackFile = std::optional<Result<std::vector<MalwareJsonEntry>>>;
FamilyPackFile read_family_pack_file(const std::filesystem::path& path);
Result<size_t> write_family_pack(db::Database& db, const FamilyPackFile& file);

}  // namespace vt::ref_intel::detail
