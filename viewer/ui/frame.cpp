/*
 * Runs one frame of the viewer: update_frame applies the theme, polls for finished work, draws the
 * top and central panels, and then puts overlays and floating windows over them. It holds the
 * state as mutable and hands it to the polls, while the drawing helpers here get it const and
 * report clicks through the UiFrame. The order of calls decides which frame shows a change. Style
 * pushes are matched by pops within the same helper, so no override leaks into the next window.
 */
#include "viewer/core/attack_flow.hpp"
#include "viewer/core/db_access.hpp"
#include "viewer/core/search.hpp"
#include "viewer/core/workers.hpp"
#include "viewer/ui/item_windows.hpp"
#include "viewer/ui/pages.hpp"
#include "viewer/ui/style.hpp"

namespace vt::viewer::ui {

void spinner(float size) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // Dummy reserves the square in the layout; the draw list calls below paint over it without
  // moving the cursor.
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float r = size * 0.5f - 2.0f;
  const ImVec2 c(pos.x + size * 0.5f, pos.y + size * 0.5f);
  // The angle follows the clock at 6 radians a second, a little over one second per turn, whatever
  // the frame rate. The arc spans 4.5 of about 6.28 radians, which leaves a visible gap.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  dl->PathArcTo(c, r, start, start + 4.5f, 24);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 3.0f);
}

namespace {

// NoBringToFrontOnFocus keeps a clicked panel from rising above the floating windows.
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
  // Begin has already used these overrides for the panel, so they are popped at once and do not
  // reach popups or child windows opened by its content. The caller must still call End.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

// The dimmed screen and the centred box of a running action.
void draw_progress_overlay(UiFrame& f, const char* id, std::string_view label) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Used for both the dimmed screen and the box: neither takes input or focus, so the overlay is
  // for display only.
  constexpr ImGuiWindowFlags k_dim = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoNav;
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 160.0f / 255.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // The id is built from the action's own, so each overlay has a separate dim window. It is begun
  // after the panels and before the box, which puts it between them.
  ImGui::Begin((std::string("##dim_") + id).c_str(), nullptr, k_dim);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(280, 152));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(24 / 255.0f, 24 / 255.0f, 24 / 255.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::Begin(id, nullptr, k_dim);
  const float width = ImGui::GetContentRegionAvail().x;
  // Centres the spinner by hand: the box is 280 wide with 20 of padding on each side, so width is
  // 240 and the offset (240 - 28) / 2 = 106. From the padding at 20 that gives 126, and the
  // spinner's middle falls on 140, half the box.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (width - 28) * 0.5f, ImGui::GetCursorPosY() + 16));
  spinner(28);
  ImGui::Dummy(ImVec2(0, 8));
  // The label is a string_view, which need not end in a null, so its end is passed as well.
  const float text_w = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - text_w) * 0.5f);
  text(f, label);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void draw_export_toast(const ViewerApp& app, UiFrame& f) {
  if (!app.export_toast) {
    return;
  }
  // An empty result means the toast has run its time. Otherwise alpha is on a 0 to 255 scale, and
  // it fades just the background; the text stays opaque white.
  auto alpha = export_toast_alpha(std::chrono::steady_clock::now() - app.export_toast->start);
  if (!alpha) {
    return;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(20 / 255.0f, 20 / 255.0f, 20 / 255.0f, *alpha / 255.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags k_toast = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs;
  if (begin_window(f, "export_toast_center", nullptr, k_toast)) {
    heading(f, app.export_toast->text);
  }
  // End must follow even when begin_window returns false, so it stands outside the if.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

void draw_windows(const ViewerApp& app, UiFrame& f) {
  draw_stats_window(app, f);
  if (app.show_about) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot (1, 0) pins the window's top right corner, 12 points in from the right edge and 44
    // below the top, so auto-resizing grows it to the left and down.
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
  // Loads the item list before anything is drawn, so the first frame already has rows to show.
  if (!app.first_frame_done) {
    app.first_frame_done = true;
    reload_items(app);
  }
  apply_theme_palette(app.palette, base_style);
  // Before the central panel, so a finished search's hits are drawn in the frame that takes them.
  poll_search(app);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Exactly one row of widgets with padding above and below: a frame height of 20 and padding of 8
  // give 36. It is read after the theme is applied, because the theme may change the style, and
  // the central panel starts where this height ends.
  const float top_h = ImGui::GetFrameHeight() + style.WindowPadding.y * 2;
  begin_panel("top_panel", app, vp->Pos, ImVec2(vp->Size.x, top_h), 0);
  draw_top_panel(app, f);
  ImGui::End();

  begin_panel("central_panel", app, ImVec2(vp->Pos.x, vp->Pos.y + top_h),
              ImVec2(vp->Size.x, vp->Size.y - top_h), ImGuiWindowFlags_HorizontalScrollbar);
  draw_central_view(app, f);
  ImGui::End();

  // Runs after the panels and before the overlays: what it changes reaches the overlays and
  // windows in this frame and the panels in the next.
  poll_workers(app);
  // draw_export_toast has a const state and can only skip an expired toast, so it is cleared here.
  if (app.export_toast && !export_toast_alpha(std::chrono::steady_clock::now() - app.export_toast->start)) {
    app.export_toast.reset();
  }
  if (app.ingest_running) {
    draw_progress_overlay(f, "ingest_progress", "Ingesting\xE2\x80\xA6");
  }
  if (app.enrich_running) {
    draw_progress_overlay(f, "enrich_progress", "Enriching\xE2\x80\xA6");
  }
  if (app.stix_running) {
    draw_progress_overlay(f, "stix_progress", "Exporting STIX\xE2\x80\xA6");
  }
  draw_weekly_window(app, f);
  draw_windows(app, f);
  draw_export_toast(app, f);
  draw_summary_window(app, f);
  draw_update_windows(app, f);
  draw_attack_flow_window(
      app, [&app](int64_t id) { return load_attack_flow(app.db, id); }, f);
  draw_techniques_window(app, f);
}

}  // namespace vt::viewer::ui
