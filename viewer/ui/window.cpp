/*
 * Opens a hidden GLFW window with an OpenGL 3.3 core context, then runs the Dear ImGui frame loop
 * in it. A frame takes input, has update_frame draw into a UiFrame, renders, applies the intents
 * collected there and swaps buffers. With a test hook, the step returned after one frame acts on
 * that frame's image and visible list, while its pointer, keys and wheel feed the next. Clean-up
 * rests on nested lifetimes: ImGui ends before the window, and the window before GLFW.
 */
#include "viewer/ui/window.hpp"

#include "shared/console.hpp"
#include "viewer/core/intents.hpp"
#include "viewer/ui/fonts.hpp"
#include "viewer/ui/pages.hpp"
#include "viewer/ui/style.hpp"

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <thread>

namespace vt::viewer::ui {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// GLFW's errors before the window runs become part of the start-up error; later ones are
// diagnostics on standard error.
std::string g_glfw_error;
// Set by run and not cleared again, so errors raised while the window is torn down also go to
// standard error.
bool g_window_running = false;

// Before the loop each error replaces the one stored, so window_error reports the latest.
void glfw_error(int code, const char* text) {
  if (g_window_running) {
    err("[ui] GLFW error {}: {}", code, text);
  } else {
    g_glfw_error = text != nullptr ? text : "";
  }
}

Error window_error(std::string_view what) {
  return Error(g_glfw_error.empty() ? std::string(what) : fmt::format("{}: {}", what, g_glfw_error));
}

// Writes the frame just rendered (the back buffer) as a PNG, top row first.
bool write_screenshot(GLFWwindow* window, const std::string& path) {
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Blending can leave alpha below 255 in the back buffer, which would make the PNG partly
      // see-through.
      pixels[(static_cast<size_t>(y) * w + x) * 4 + 3] = 255;
    }
  }
  // OpenGL returns the bottom row first, so writing starts at the last row and steps back. With w
  // = 2 and h = 3 the stride is 8: rows are taken from bytes 16, 8 and 0.
  const int stride = w * 4;
  return stbi_write_png(path.c_str(), w, h, 4, pixels.data() + static_cast<ptrdiff_t>(h - 1) * stride,
                        -stride) != 0;
}

struct GlfwSession {
  bool ok = false;
  GlfwSession() {
    // Set ahead of glfwInit, so the reason for a failed init is caught for the start-up error.
    glfwSetErrorCallback(glfw_error);
    ok = glfwInit() == GLFW_TRUE;
  }
  ~GlfwSession() {
    if (ok) {
      glfwTerminate();
    }
  }
};

struct ImGuiSession {
  ImGuiSession(GLFWwindow* window, std::unique_ptr<ImFontAtlas> fonts) : m_fonts(std::move(fonts)) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(m_fonts.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~ImGuiSession() {
    // The back ends go first, since their shutdown still uses the ImGui context.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  ImGuiSession(const ImGuiSession&) = delete;
  ImGuiSession& operator=(const ImGuiSession&) = delete;

 private:
  std::unique_ptr<ImFontAtlas> m_fonts;  // outlives the context, which only borrows it
};

// Carries out what the hook asked of the frame just drawn. False when the hook failed.
bool run_hook_step(const HookStep& step, GLFWwindow* window, const UiFrame& f,
                   std::unique_ptr<std::ofstream>& frame_log, double first_frame_ms) {
  // A failure ends the step here: no screenshot, dump or quit of the same step is carried out.
  if (step.failure) {
    err("test hook: {}", *step.failure);
    return false;
  }
  if (step.screenshot && !write_screenshot(window, *step.screenshot)) {
    err("test hook: cannot write {}", *step.screenshot);
    return false;
  }
  if (step.dump) {
    std::ofstream(*step.dump) << f.visible.dump();
  }
  if (step.frame_log) {
    frame_log = std::make_unique<std::ofstream>(*step.frame_log);
  }
  if (step.first_frame) {
    std::ofstream(*step.first_frame) << fmt::format("first_frame_ms {:.1f}\n", first_frame_ms);
  }
  if (step.quit) {
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  return true;
}

}  // namespace

struct NativeWindow::Impl {
  // Destroyed after ~Impl's body, so the window is gone before glfwTerminate.
  GlfwSession glfw;
  GLFWwindow* window = nullptr;
  ~Impl() {
    if (window != nullptr) {
      glfwDestroyWindow(window);
    }
  }
};

NativeWindow::NativeWindow() : m_impl(std::make_unique<Impl>()) {}
NativeWindow::~NativeWindow() = default;

// Each early return destroys self, which ends GLFW if it had started; ~Impl skips a null window.
Result<std::unique_ptr<NativeWindow>> NativeWindow::open_hidden(const Icon& icon) {
  std::unique_ptr<NativeWindow> self(new NativeWindow());
  if (!self->m_impl->glfw.ok) {
    return window_error("cannot initialise GLFW");
  }
  const WindowOptions options;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title, nullptr, nullptr);
  if (window == nullptr) {
    return window_error("cannot create the window or its OpenGL 3.3 context");
  }
  self->m_impl->window = window;
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window, 1, &image);
  // The swap interval applies to the current context, so this comes first; run relies on the
  // context still being current on its thread.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return self;
}

Result<void> NativeWindow::run(ViewerApp app, std::future<std::unique_ptr<ImFontAtlas>> fonts,
                               std::optional<TestHook> hook, Clock::time_point process_start,
                               bool& hook_failed) {
  GLFWwindow* window = m_impl->window;
  g_window_running = true;
  glfwShowWindow(window);
  {
    // fonts.get() waits for the atlas and spends the future. The enclosing block ends the session
    // while the window and its context still exist.
    ImGuiSession imgui(window, fonts.get());
    const ImGuiStyle base = base_dark_style();
    std::optional<HookStep> pending;
    std::unique_ptr<std::ofstream> frame_log;
    double first_frame_ms = -1;
    while (!glfwWindowShouldClose(window)) {
      // When busy the loop polls and keeps drawing; otherwise it sleeps until an event or 0.25 s,
      // so an idle window still redraws about four times a second.
      const bool busy = hook.has_value() || app.work_in_flight() || !app.first_frame_done;
      if (busy) {
        glfwPollEvents();
      } else {
        glfwWaitEventsTimeout(0.25);
      }
      const Clock::time_point frame_start = Clock::now();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      // Must sit between the back ends' NewFrame and ImGui's: the GLFW one may already have
      // written the real mouse, and ImGui::NewFrame reads what stands here.
      if (pending) {
        ImGuiIO& io = ImGui::GetIO();
        if (pending->pointer) {
          io.MousePos = ImVec2(pending->pointer->first, pending->pointer->second);
          io.MouseDown[0] = pending->pointer_down;
        }
        if (!pending->typed.empty()) {
          io.AddInputCharactersUTF8(pending->typed.c_str());
        }
        // While the hook drives the window it owns Enter: down only in the frame it asks.
        io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = pending->key == "Enter";
        io.MouseWheel += pending->wheel;
      }
      ImGui::NewFrame();
      UiFrame f;
      update_frame(app, f, base);
      ImGui::Render();
      int fb_w = 0;
      int fb_h = 0;
      glfwGetFramebufferSize(window, &fb_w, &fb_h);
      glViewport(0, 0, fb_w, fb_h);
      const ImVec4 clear = to_imvec(app.palette.panel_bg);
      glClearColor(clear.x, clear.y, clear.z, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      // Negative means not yet measured. glFinish waits for the GPU, so the figure covers finished
      // drawing, without the buffer swap.
      if (first_frame_ms < 0) {
        glFinish();
        first_frame_ms = ms_between(process_start, Clock::now());
      }
      // The frame's intents first, so the hook sees the work they started.
      apply_intents(app, f.intents);
      if (hook) {
        pending = hook->after_frame(f.visible, app.work_in_flight());
        if (pending->clock) {
          app.services.now = [t = *pending->clock] { return t; };
        }
        // Runs before glfwSwapBuffers, because a screenshot reads the back buffer and its contents
        // are undefined after a swap.
        if (!run_hook_step(*pending, window, f, frame_log, first_frame_ms)) {
          hook_failed = true;
          glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        if (pending->open_window) {
          if (auto open = item_window_intent(pending->open_window->first, pending->open_window->second)) {
            apply_intent(app, *open);
          }
        }
      }
      glfwSwapBuffers(window);
      if (app.clipboard_out) {
        ImGui::SetClipboardText(app.clipboard_out->c_str());
        app.clipboard_out.reset();
      }
      // Frame time includes the swap but not the event wait. A 16.7 ms frame with no work in
      // flight, ending 1250 ms after process start, logs "16.700 0 1250.000".
      if (frame_log) {
        const Clock::time_point frame_end = Clock::now();
        *frame_log << fmt::format("{:.3f} {} {:.3f}\n", ms_between(frame_start, frame_end),
                                  app.work_in_flight() ? 1 : 0, ms_between(process_start, frame_end));
      }
      if (hook && hook->done() && !glfwWindowShouldClose(window)) {
        // A script that ends without "quit" leaves the window, and the pointer, to the user.
        hook.reset();
        pending.reset();
      }
    }
  }
  return ok();
}

}  // namespace vt::viewer::ui
