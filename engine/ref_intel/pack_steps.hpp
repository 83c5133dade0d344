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
#include <optional>
#include <string>
#include <vector>

namespace vt::ref_intel::detail {

// The error is the reason printed after "failed to load MITRE baseline pack: ".
Result<MitreBaselinePack> read_mitre_pack_file(const std::string& path);
Result<size_t> write_mitre_pack(db::Database& db, const Result<MitreBaselinePack>& pack);

// Nothing when no file exists at the path (nothing is printed or written); else the entries or
// the reason printed after "failed to load malware family pack: ".
using FamilyPackFile = std::optional<Result<std::vector<MalwareJsonEntry>>>;
FamilyPackFile read_family_pack_file(const std::filesystem::path& path);
Result<size_t> write_family_pack(db::Database& db, const FamilyPackFile& file);

}  // namespace vt::ref_intel::detail
