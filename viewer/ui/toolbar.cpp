#include "viewer/ui/pages.hpp"

namespace vt::viewer::ui {
namespace {

void tab(const ViewerApp& app, UiFrame& f, std::string_view label, ViewMode mode) {
  ImGui::SameLine();
  if (selectable(f, label, app.view == mode)) {
    f.push(intent::SetView{mode});
  }
}

void vertical_separator() {
  ImGui::SameLine(0, 6);
  ImGui::TextDisabled("|");
}

}  // namespace

void draw_top_panel(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  heading(f, "Vorne Cyber Threat Intelligence (UTC)");
  vertical_separator();
  tab(app, f, "Items", ViewMode::Items);
  tab(app, f, "IOCs", ViewMode::IOCs);
  tab(app, f, "Actors", ViewMode::Actors);
  draw_help_and_settings_buttons(app, f);
}

}  // namespace vt::viewer::ui
