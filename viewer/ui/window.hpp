#pragma once

// The native window and the frame loop: GLFW + OpenGL 3.3 core, Dear ImGui on top.

#include "viewer/core/app_state.hpp"
#include "viewer/core/test_hook.hpp"

#include <chrono>
#include <optional>

namespace vt::viewer::ui {

struct WindowOptions {
  const char* title = "Vorne CTI";
  int width = 1460;
  int height = 670;
  int min_width = 1100;
  int min_height = 650;
};

// The decoded window icon (RGBA), or the reason it cannot be decoded.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};
Result<Icon> load_window_icon();

// Runs the window loop until the window closes. A window-system failure is the error (the
// caller reports it and still ends with status 0); a test-hook failure sets `hook_failed`.
Result<void> run_window_loop(ViewerApp app, const Icon& icon, std::optional<TestHook> hook,
                             std::chrono::steady_clock::time_point process_start, bool& hook_failed);

}  // namespace vt::viewer::ui
