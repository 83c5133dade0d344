#pragma once

// Rule exports: every stored rule of one kind (artifacts rows "yara", "sigma" or "snort") into a
// new time-stamped folder under exports/ in the working directory, one file per rule in a
// subfolder and one bundle file with all of them in order.

#include "shared/db.hpp"
#include "shared/time.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::viewer {

struct ViewerApp;

enum class RuleKind { yara, sigma, snort };

// What tells the three exports apart.
struct RuleKindInfo {
  std::string_view label;           // "YARA": menu entry and status texts
  std::string_view kind;            // the artifacts kind
  std::string_view extension;       // ".yar" of each rule file
  std::string_view null_name_base;  // "rule_" + count, for a rule without a name
  std::string_view fallback_stem;   // for a name with nothing usable in it
  std::string_view bundle_file;
  std::string_view bundle_before;  // written before each rule in the bundle
  std::string_view bundle_after;   // and after it
  std::string_view counted_ext;    // extensions counted for the status, without the dot
  std::string_view counted_ext_2;  // a second one (Sigma's "yaml"), or empty
};

const RuleKindInfo& rule_kind_info(RuleKind kind);

// Rule file names are cut to this many characters before the "_N" and the extension, so that
// a name of any length still makes a file.
inline constexpr size_t k_max_rule_stem_chars = 100;

// A file-name stem: the name cut to k_max_rule_stem_chars characters, every character but an
// ASCII letter, digit, "-", "." or "_" replaced by "_" (so no path separator or control
// character is left); the fallback when nothing but "_" remains.
std::string sanitize_rule_name(std::string_view name, std::string_view fallback);

// Writes the folder, the subfolder with one file per rule and the bundle; returns the bundle's
// path. A failed rule file fails with the context "write {path}".
Result<std::filesystem::path> export_rule_files(db::Database& db, const std::filesystem::path& folder,
                                                RuleKind kind);
inline Result<std::filesystem::path> export_yara_files(db::Database& db,
                                                       const std::filesystem::path& folder) {
  return export_rule_files(db, folder, RuleKind::yara);
}
inline Result<std::filesystem::path> export_sigma_files(db::Database& db,
                                                        const std::filesystem::path& folder) {
  return export_rule_files(db, folder, RuleKind::sigma);
}
inline Result<std::filesystem::path> export_snort_files(db::Database& db,
                                                        const std::filesystem::path& folder) {
  return export_rule_files(db, folder, RuleKind::snort);
}

// "exports/{kind}_{%Y%m%d_%H%M%S of now in UTC}".
std::filesystem::path rule_export_folder(RuleKind kind, Timestamp now);

// The menu entry's action: exports with a connection of its own, opens the folder and puts
// "✔ YARA export completed ({n} rules) : {folder}" or "YARA export failed: {e}" in the status line.
void export_rules(ViewerApp& app, RuleKind kind);
inline void export_yara_rules(ViewerApp& app) {
  export_rules(app, RuleKind::yara);
}
inline void export_sigma_rules(ViewerApp& app) {
  export_rules(app, RuleKind::sigma);
}
inline void export_snort_rules(ViewerApp& app) {
  export_rules(app, RuleKind::snort);
}

}  // namespace vt::viewer
