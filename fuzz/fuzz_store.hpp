#pragma once

// What the fuzz targets that store their input share: a temporary folder for the input file and
// an in-memory database with the main schema, made once per process.

#include "shared/db.hpp"
#include "shared/fileio.hpp"
#include "shared/schema.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::fuzz {

struct FuzzStore {
  std::filesystem::path dir;
  db::Database db;
};

// `name` names the folder ("<name>-XXXXXX" below the temporary directory).
inline FuzzStore make_fuzz_store(const char* name) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::abort();
  }
  auto conn = db::Database::open("file::memory:");
  if (!conn || !db::init_db(*conn)) {
    std::abort();
  }
  return FuzzStore{tmpl, std::move(conn).value()};
}

// Writes the input to the file, creating its folder; aborts when it cannot.
inline void write_input(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  auto out = fileio::OutputFile::create(file);
  if (!out || !out->write(bytes) || !out->close()) {
    std::abort();
  }
}

}  // namespace vt::fuzz
