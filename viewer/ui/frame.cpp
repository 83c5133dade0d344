#include "viewer/core/db_access.hpp"
#include "viewer/ui/pages.hpp"
#include "viewer/ui/style.hpp"

namespace vt::viewer::ui {
namespace {

constexpr ImGuiWindowFlags k_panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A panel is a borderless window filled with the palette's panel colour.
void begin_panel(const char* id, const ViewerApp& app, ImVec2 pos, ImVec2 size, ImGuiWindowFlags extra) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec(app.palette.panel_bg));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(id, nullptr, k_panel_flags | extra);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void draw_windows(const ViewerApp& app, UiFrame& f) {
  if (app.show_about) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 12, vp->Pos.y + 44), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(22 / 255.0f, 22 / 255.0f, 26 / 255.0f, 1.0f));
    constexpr ImGuiWindowFlags k_about =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (begin_window(f, "About", nullptr, k_about)) {
      draw_about_window(app, f);
    }
    ImGui::End();
    ImGui::PopStyleColor();
  }
}

}  // namespace

void update_frame(ViewerApp& app, UiFrame& f, const ImGuiStyle& base_style) {
  if (!app.first_frame_done) {
    app.first_frame_done = true;
    reload_items(app);
  }
  apply_theme_palette(app.palette, base_style);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float top_h = ImGui::GetFrameHeight() + style.WindowPadding.y * 2;
  begin_panel("top_panel", app, vp->Pos, ImVec2(vp->Size.x, top_h), 0);
  draw_top_panel(app, f);
  ImGui::End();

  begin_panel("central_panel", app, ImVec2(vp->Pos.x, vp->Pos.y + top_h),
              ImVec2(vp->Size.x, vp->Size.y - top_h), ImGuiWindowFlags_HorizontalScrollbar);
  draw_central_view(app, f);
  ImGui::End();

  draw_windows(app, f);
}

}  // namespace vt::viewer::ui
