#include "viewer/ui/style.hpp"

#include "viewer/ui/widgets.hpp"

namespace vt::viewer::ui {

ImGuiStyle base_dark_style() {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(6.0f, 8.0f);
  style.WindowRounding = 4.0f;
  style.FrameRounding = 3.0f;
  style.Colors[ImGuiCol_Button] = ImVec4(0.24f, 0.24f, 0.24f, 1.0f);
  style.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.32f, 0.32f, 0.32f, 1.0f);
  style.Colors[ImGuiCol_ButtonActive] = ImVec4(0.40f, 0.40f, 0.40f, 1.0f);
  return style;
}

ImGuiStyle themed_style(const ImGuiStyle& base, const ThemePalette& p) {
  ImGuiStyle style = base;
  ImVec4* c = style.Colors;
  // Panels are windows pushed with `panel_bg` by the frame loop; this is the floating windows'.
  c[ImGuiCol_WindowBg] = to_imvec(p.window_bg);
  c[ImGuiCol_Border] = to_imvec(p.border);
  if (p.name == "Legacy Dark") {
    return style;
  }
  c[ImGuiCol_Text] = to_imvec(p.text);
  c[ImGuiCol_ChildBg] = to_imvec(p.panel_bg, 0.0f);
  c[ImGuiCol_FrameBg] = to_imvec(p.widget_bg);
  c[ImGuiCol_FrameBgHovered] = to_imvec(p.hover_bg);
  c[ImGuiCol_FrameBgActive] = to_imvec(p.press_bg);
  c[ImGuiCol_Header] = to_imvec(p.accent);
  c[ImGuiCol_HeaderHovered] = to_imvec(p.hover_bg);
  c[ImGuiCol_HeaderActive] = to_imvec(p.press_bg);
  c[ImGuiCol_TextSelectedBg] = to_imvec(p.accent);
  c[ImGuiCol_NavHighlight] = to_imvec(p.text);
  c[ImGuiCol_Separator] = to_imvec(p.border);
  c[ImGuiCol_TitleBg] = to_imvec(p.panel_bg);
  c[ImGuiCol_TitleBgActive] = to_imvec(p.widget_bg);
  c[ImGuiCol_CheckMark] = to_imvec(p.text);
  c[ImGuiCol_SliderGrab] = to_imvec(p.accent);
  c[ImGuiCol_SliderGrabActive] = to_imvec(p.press_bg);
  c[ImGuiCol_TableHeaderBg] = to_imvec(p.widget_bg);
  c[ImGuiCol_TableBorderStrong] = to_imvec(p.border);
  c[ImGuiCol_TableBorderLight] = to_imvec(p.border);
  return style;
}

void apply_theme_palette(const ThemePalette& palette, const ImGuiStyle& base) {
  ImGui::GetStyle() = themed_style(base, palette);
}

}  // namespace vt::viewer::ui
