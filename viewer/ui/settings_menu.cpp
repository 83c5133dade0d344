#include "viewer/ui/pages.hpp"

namespace vt::viewer::ui {

void draw_help_and_settings_buttons(const ViewerApp& app, UiFrame& f) {
  // Laid out from the right edge: "?" rightmost, "⚙" to its left.
  const ImGuiStyle& style = ImGui::GetStyle();
  float help_w = ImGui::CalcTextSize("?").x + style.FramePadding.x * 2;
  float gear_w = ImGui::CalcTextSize("\xE2\x9A\x99").x + style.FramePadding.x * 2;
  float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine(right - help_w - style.ItemSpacing.x - gear_w);
  if (button(f, "\xE2\x9A\x99")) {
    ImGui::OpenPopup("settings_menu");
  }
  if (ImGui::BeginPopup("settings_menu")) {
    draw_settings_menu(app, f);
    ImGui::EndPopup();
  }
  ImGui::SameLine(right - help_w);
  if (button(f, "?")) {
    f.push(intent::ShowAbout{});
  }
  if (ImGui::IsItemHovered()) {
    tooltip("About");
  }
}

void draw_settings_menu(const ViewerApp& app, UiFrame& f) {
  if (button(f, "Check for updates")) {
    f.push(intent::CheckForUpdates{});
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  bool open = ImGui::BeginMenu("Themes");
  record(f, "menu", "Themes");
  if (open) {
    draw_theme_menu(app, f);
    ImGui::EndMenu();
  }
}

void draw_theme_menu(const ViewerApp& app, UiFrame& f) {
  for (const ThemePalette& theme : all_themes()) {
    std::string name(theme.name);
    bool selected = app.palette.name == theme.name;
    bool clicked = ImGui::MenuItem(name.c_str(), nullptr, selected);
    record(f, "selectable", name, selected);
    if (clicked) {
      f.push(intent::ChooseTheme{name});
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace vt::viewer::ui
