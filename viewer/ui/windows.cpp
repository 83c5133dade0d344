/*
 * Draws the body of the About window from the strings in app.about; app is read-only here, so
 * Close pushes an intent that the frame loop applies after rendering.
 */
#include "viewer/ui/pages.hpp"

#include <fmt/format.h>

namespace vt::viewer::ui {

void draw_about_window(const ViewerApp& app, UiFrame& f) {
  heading(f, app.about.company);
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 3));
  text(f, fmt::format("Version: {}", app.about.version));
  ImGui::Dummy(ImVec2(0, 6));
  text(f, fmt::format("Contact: {}", app.about.contact));
  ImGui::Dummy(ImVec2(0, 4));
  text(f, app.about.copyright);
  ImGui::Dummy(ImVec2(0, 8));
  if (button(f, "Close")) {
    f.push(intent::CloseAbout{});
  }
}

}  // namespace vt::viewer::ui
