#pragma once

#include "shared/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace vt::paths {

// Full path of the running executable (from /proc/self/exe).
Result<std::filesystem::path> executable_path();

// The folder that holds the running executable; "Could not resolve executable directory"
// when the path has no parent.
Result<std::filesystem::path> executable_dir();

// The path unchanged when absolute, else joined onto the executable's folder.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& p);

// <executable folder>/config/<name> when something exists there, else nothing.
std::optional<std::filesystem::path> config_file_path(const std::string& name);

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The value of an environment variable when set and valid UTF-8.
std::optional<std::string> env_var(const char* name);

// Reads a whole file; the error is the operating system's message (kind not_found or io).
// `spare` more bytes, zeroed, stay allocated after the text's end (for parsers that read ahead).
Result<std::string> read_file(const std::filesystem::path& p, size_t spare = 0);

// read_file for text: bytes that are not well-formed UTF-8 give the error "stream did not
// contain valid UTF-8" (kind parse).
Result<std::string> read_text_file(const std::filesystem::path& p);

}  // namespace vt::paths
