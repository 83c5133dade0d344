#pragma once

// The native window and the frame loop: GLFW + OpenGL 3.3 core, Dear ImGui on top.

#include "viewer/core/app_state.hpp"
#include "viewer/core/test_hook.hpp"

#include <imgui.h>

#include <chrono>
#include <future>
#include <memory>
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

// The native window with its OpenGL context. It is made hidden, so start-up can go on with
// the database meanwhile and a start-up failure never shows a window.
class NativeWindow {
 public:
  // A window-system failure is the error; the caller reports it and still ends with status 0.
  static Result<std::unique_ptr<NativeWindow>> open_hidden(const Icon& icon);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Shows the window and runs the frame loop until it closes. `fonts` is the atlas being built
  // since start-up (viewer/ui/fonts.hpp). A test-hook failure sets `hook_failed`.
  Result<void> run(ViewerApp app, std::future<std::unique_ptr<ImFontAtlas>> fonts,
                   std::optional<TestHook> hook, std::chrono::steady_clock::time_point process_start,
                   bool& hook_failed);

 private:
  NativeWindow();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vt::viewer::ui
