#pragma once

// The viewer's start-up before any window exists: API keys from the environment, the database
// path, the one UI-thread connection with the main schema, the first lists and the theme.

#include "shared/db.hpp"
#include "viewer/core/app_state.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt::viewer {

using EnvFn = std::function<std::optional<std::string>(const char*)>;

// VORNE_TI_DB as set when it is valid UTF-8 and not empty; otherwise ti.db in the current
// directory ("./ti.db" when that cannot be read).
std::filesystem::path viewer_db_path(const EnvFn& env);

// The open result with "open {path}" laid over a failure.
Result<db::Database> open_db_context(Result<db::Database> opened, const std::filesystem::path& path);

// Opens the database, runs the main schema batch, loads the first item and IOC lists (50 rows
// each) and the stored theme. Any failure but the theme's ends start-up with its error.
Result<ViewerApp> prepare_viewer_app(const std::filesystem::path& db_path);

}  // namespace vt::viewer
