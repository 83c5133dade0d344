#pragma once

// Finding and reading rule files on disk.

#include "shared/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vt::rules {

// The largest rule file that is read: a rule set above it is skipped, not read whole.
inline constexpr uint64_t k_max_rule_file_bytes = 8ull * 1024 * 1024;

// Calls `on_file` for every regular file under `root`: the root itself first when it is a file
// (a link named as the root is followed), else its entries depth-first, each folder before its
// contents, in the order the file system lists them. Links inside are not followed, so the
// walk never leaves the folder; folders that cannot be listed, and a missing root, are passed
// over. `on_file` gets the path and whether it is the root, and returns false to stop.
void walk_regular_files(const std::filesystem::path& root,
                        const std::function<bool(const std::filesystem::path&, bool is_root)>& on_file);

// Whether the bytes can be stored as a rule: UTF-8 text that is not blank. The error says why
// not ("not UTF-8 text", "empty file").
Result<void> check_rule_text(std::string_view bytes);

// Reads one rule file whole and checks it. Refused, with the reason: a file above
// k_max_rule_file_bytes, one that cannot be opened or read, one that is no longer a regular
// file, and what check_rule_text refuses. `follow_link` opens through a symbolic link (the
// root of a walk); otherwise a link found at the path is refused.
Result<std::string> read_rule_file(const std::filesystem::path& path, bool follow_link);

}  // namespace vt::rules
