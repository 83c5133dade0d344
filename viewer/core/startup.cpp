#include "viewer/core/startup.hpp"

#include "shared/paths.hpp"
#include "shared/schema.hpp"
#include "viewer/core/db_access.hpp"

#include <fmt/format.h>

namespace vt::viewer {

std::filesystem::path viewer_db_path(const EnvFn& env) {
  // An empty value would open a private temporary database and lose every write, so it
  // counts as unset, as in the console program.
  if (std::optional<std::string> value = env("VORNE_TI_DB"); value && !value->empty()) {
    return std::filesystem::path(*value);
  }
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return (ec ? std::filesystem::path(".") : cwd) / "ti.db";
}

Result<db::Database> open_db_context(Result<db::Database> opened, const std::filesystem::path& path) {
  if (!opened) {
    return std::move(opened).error().context(fmt::format("open {}", paths::path_text(path)));
  }
  return opened;
}

Result<ViewerApp> prepare_viewer_app(const std::filesystem::path& db_path) {
  ViewerApp app;
  app.db_path = db_path;
  app.db = TRY(open_db_context(db::Database::open(db_path.native()), db_path));
  TRY(db::init_db(app.db));
  app.items = TRY(load_item_list(app.db, 50));
  app.iocs = TRY(load_ioc_list(app.db, 50));
  // Without the reference tables (the console program never ran here) the list stays empty.
  app.actors = load_actors(app.db).value_or(std::vector<UiActor>{});
  app.palette = load_saved_theme(app.db);
  return app;
}

}  // namespace vt::viewer
