#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::ref_intel {

// Creates the ten ref_* tables and their indexes where missing, then seeds ref_metadata
// (ref_schema_version "1", actor_pack_version "none", mitre_pack_version "none",
// last_pack_imported_at "never") without overwriting stored values. Fails with the database error.
Result<void> ensure_ref_schema(db::Database& db);

// Inserts or replaces one ref_metadata value; fails with the database error.
Result<void> set_ref_metadata(db::Database& db, std::string_view key, std::string_view value);

// Inserts or refreshes a malware family by its exact name (description becomes NULL, type and
// source take the given values) and returns its row id; fails with the database error.
Result<int64_t> upsert_ref_malware(db::Database& db, std::string_view family_name,
                                   const std::optional<std::string>& malware_type,
                                   const std::optional<std::string>& source_pack);

// The id of the actor whose canonical_name is exactly `canonical_name`, nothing when there is
// none; fails with the database error.
Result<std::optional<int64_t>> find_ref_actor_id(db::Database& db, std::string_view canonical_name);

// The canonical folder of the reference packs: VORNE_TI_REFERENCE_DIR when set (never falling
// back), else <executable dir>/assets/reference. The error's message is the text to print after
// "reference packs skipped: ".
Result<std::filesystem::path> find_reference_dir();

// The same decision on given inputs: the variable's value (when set and valid UTF-8) and the
// executable path (or its failure).
Result<std::filesystem::path> resolve_reference_dir(const std::optional<std::string>& env_value,
                                                    const Result<std::filesystem::path>& exe_path);

}  // namespace vt::ref_intel
