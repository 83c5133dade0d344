#include "viewer/core/update_check.hpp"
#include "viewer/ui/pages.hpp"

#include <fmt/format.h>

namespace vt::viewer::ui {
namespace {

void space(float points) {
  ImGui::Dummy(ImVec2(0, points));
}

// A fixed window at the centre of the viewer, as large as its content, closed by its buttons.
template <typename Body>
void centred_window(UiFrame& f, const char* title, Body body) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags k_flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
  if (begin_window(f, title, nullptr, k_flags)) {
    body();
  }
  ImGui::End();
}

}  // namespace

void draw_update_prompt_buttons(UiFrame& f) {
  if (button(f, "Yes")) {
    f.push(intent::DownloadUpdate{});
  }
  ImGui::SameLine();
  if (button(f, "No")) {
    f.push(intent::CloseUpdateWindows{});
  }
}

void draw_update_available_window(const ViewerApp& app, UiFrame& f) {
  const std::string version = app.latest_update ? app.latest_update->version : "?";
  text(f, fmt::format("Update available: {} \xE2\x86\x92 {}", k_viewer_version, version));
  space(6);
  text(f, "The update package will open in your browser.");
  if (app.latest_update) {
    if (auto host = https_host(app.latest_update->download_url)) {
      text(f, fmt::format("Download page on {}", *host));
    }
  }
  text(f, "Please download it and run the installer manually.");
  space(6);
  text(f, "Would you like to download it now?");
  space(10);
  draw_update_prompt_buttons(f);
}

void draw_no_updates_window(UiFrame& f) {
  text(f, fmt::format("You are up to date ({})", k_viewer_version));
  space(10);
  if (button(f, "OK")) {
    f.push(intent::CloseUpdateWindows{});
  }
}

void draw_update_failed_window(const ViewerApp& app, UiFrame& f) {
  text(f, app.update_message ? *app.update_message : "Unable to check for updates right now.");
  space(10);
  if (button(f, "OK")) {
    f.push(intent::CloseUpdateWindows{});
  }
}

void draw_update_windows(const ViewerApp& app, UiFrame& f) {
  if (app.show_update_available) {
    centred_window(f, "Update Available", [&] { draw_update_available_window(app, f); });
  }
  if (app.show_no_updates) {
    centred_window(f, "No Updates", [&] { draw_no_updates_window(f); });
  }
  if (app.show_update_failed) {
    centred_window(f, "Update Check Failed", [&] { draw_update_failed_window(app, f); });
  }
}

}  // namespace vt::viewer::ui
