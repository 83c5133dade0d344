#pragma once

// Reference intelligence: the start-up import of the three packs (formats in packs.hpp) and the
// malware-family name list of the tagging relink.

#include "engine/ref_intel/packs.hpp"
#include "engine/ref_intel/ref_schema.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::ref_intel {

// Imports actors_mitre_baseline.json and returns the number of actors. An unreadable or invalid
// file prints "failed to load actor pack: ..." and returns 0 without writing. A database error
// rolls the whole pack back and is returned.
Result<size_t> import_actor_pack(db::Database& db, const std::string& path);

// Imports mitre_tech_baseline.json and returns the number of technique, link and procedure
// statements run. Prints "failed to load MITRE baseline pack: ..." (returning 0) for a bad file
// and one line per entry whose actor is unknown. A database error rolls the pack back.
Result<size_t> import_mitre_baseline_pack(db::Database& db, const std::string& path);

// Imports malware_families.json and returns the number of families upserted. A missing file
// returns 0 silently; an unreadable or invalid one prints "failed to load malware family pack:
// ..." and returns 0. A database error rolls the pack back.
Result<size_t> import_malware_families_pack(db::Database& db, const std::filesystem::path& path);

// The start-up step: finds the pack folder and runs the three imports in order, printing
// "reference packs skipped: ...", "actor pack import skipped: ...", "mitre tech pack import
// skipped: ..." or "malware pack import failed: ..." on standard error. Never fails.
void import_reference_packs(db::Database& db);
// The same with a known pack folder.
void import_reference_packs_from(db::Database& db, const std::filesystem::path& dir);

// Family names and aliases of the first usable malware_families.json under the current folder,
// the executable's folder or its parent (assets/reference/...): trimmed, no empty ones, no
// repeats ignoring case, first form kept. When none yields a name: `fallback`, unchanged.
std::vector<std::string> load_malware_family_names(const std::vector<std::string>& fallback);
// The same with the built-in list as the fallback.
std::vector<std::string> load_malware_family_names();
// The same search over given candidate files.
std::vector<std::string> malware_family_names_from(const std::vector<std::filesystem::path>& candidates,
                                                   const std::vector<std::string>& fallback);

// The 37 built-in family names used when no pack yields a name.
const std::vector<std::string>& builtin_malware_family_names();

}  // namespace vt::ref_intel
