// vorne-ti-ui: start-up before any window (API keys, database, first lists, theme), then the
// window loop.

#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/secret_store.hpp"
#include "viewer/core/startup.hpp"
#include "viewer/ui/fonts.hpp"
#include "viewer/ui/window.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

// Detached workers may still run when the window has closed; ending without static destructors
// keeps them from touching torn-down globals. Their console children run on by themselves.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

int viewer_main() {
  using namespace vt;
  const auto process_start = std::chrono::steady_clock::now();
  auto fonts = std::async(std::launch::async, viewer::ui::build_font_atlas);
  auto icon = viewer::ui::load_window_icon();
  if (!icon) {
    err_line("fatal: the window icon assets/icon.png cannot be decoded");
    return 1;
  }
  // Console children keep running after the viewer closes; their writes to the closed pipes
  // then fail instead of killing them (process::ChildSpec::keep_sigpipe_ignored).
  std::signal(SIGPIPE, SIG_IGN);
  secrets::persist_env_api_keys();
  const std::filesystem::path db_path = viewer::viewer_db_path(paths::env_var);

  std::optional<viewer::TestHook> hook;
  if (auto script_path = paths::env_var("VORNE_TI_UI_SCRIPT"); script_path && !script_path->empty()) {
    auto script = paths::read_file(*script_path);
    auto commands = script ? viewer::parse_hook_script(*script)
                           : Result<std::vector<viewer::HookCommand>>(script.error());
    if (!commands) {
      err("test hook: {}", commands.error().message());
      return 3;
    }
    hook.emplace(std::move(commands).value());
  }

  // The database loads while the window system starts; the window stays hidden until both
  // are ready, and a database failure ends start-up before it is ever shown.
  auto prepared = std::async(std::launch::async, [&db_path] { return viewer::prepare_viewer_app(db_path); });
  auto window = viewer::ui::NativeWindow::open_hidden(*icon);
  auto app = prepared.get();
  if (!app) {
    err_text(format_error_report(app.error()));
    return 1;
  }
  if (!window) {
    err("[ui] GUI shell error: {}", window.error().message());
    return 0;
  }
  if (auto opener = paths::env_var("VORNE_TI_OPENER"); opener && !opener->empty()) {
    app->services.desktop.opener = *opener;
  }
  if (auto base = paths::env_var("VORNE_TI_VT_WEB_BASE"); base && !base->empty()) {
    app->services.vt_web_base = *base;
  }
  if (auto base = paths::env_var("VORNE_TI_UPDATE_URL"); base && !base->empty()) {
    app->services.update_base = *base;
  }
  if (auto base = paths::env_var("VORNE_TI_ATTACK_WEB_BASE"); base && !base->empty()) {
    app->services.attack_web_base = *base;
  }
  bool hook_failed = false;
  auto loop =
      (*window)->run(std::move(app).value(), std::move(fonts), std::move(hook), process_start, hook_failed);
  if (!loop) {
    err("[ui] GUI shell error: {}", loop.error().message());
  }
  return hook_failed ? 3 : 0;
}

}  // namespace

int main() {
  end_process(viewer_main());
}
