#include "viewer/ui/pages.hpp"
#include "viewer/ui/text_styles.hpp"

#include <algorithm>

namespace vt::viewer::ui {
namespace {

constexpr Rgb k_pure_red{255, 0, 0};
constexpr int k_text_rows = 22;

}  // namespace

void draw_weekly_report_body(const ViewerApp& app, UiFrame& f) {
  if (button(f, "Regenerate")) {
    f.push(intent::RegenerateWeekly{});
  }
  ImGui::SameLine();
  if (button(f, "Copy")) {
    f.push(intent::CopyText{app.weekly_text});
  }
  ImGui::SameLine();
  if (button(f, "Export .md")) {
    f.push(intent::ExportWeekly{});
  }
}

void draw_weekly_report_text(UiFrame& f, const std::string& report) {
  // Framed and read-only: the text can be neither edited nor selected ("Copy" takes it out).
  ImGui::PushFont(monospace_font());
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // 22 rows, fewer when the window is smaller, so the "Close" row below stays in view.
  const float footer = ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y * 2;
  const float height = std::clamp(ImGui::GetContentRegionAvail().y - footer, line * 3,
                                  line * k_text_rows + style.FramePadding.y * 2);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
  ImGui::BeginChild("weekly_text", ImVec2(0, height), true);
  text(f, report);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void draw_weekly_report_window(const ViewerApp& app, UiFrame& f, bool& close_requested) {
  draw_weekly_report_body(app, f);
  ImGui::Separator();
  if (app.weekly_running) {
    text(f, "Calculating weekly report\xE2\x80\xA6");
    spinner(16);
  }
  if (app.weekly_error) {
    text_colored(f, k_pure_red, *app.weekly_error);
  }
  draw_weekly_report_text(f, app.weekly_text);
  ImGui::Separator();
  if (button(f, "Close")) {
    close_requested = true;
  }
}

void draw_weekly_window(const ViewerApp& app, UiFrame& f) {
  if (!app.show_weekly) {
    return;
  }
  ImGui::SetNextWindowSize(ImVec2(820, 520), ImGuiCond_FirstUseEver);
  bool open = true;
  bool close_requested = false;
  if (begin_window(f, "Weekly Report", &open, ImGuiWindowFlags_NoCollapse)) {
    draw_weekly_report_window(app, f, close_requested);
  }
  ImGui::End();
  if (!open || close_requested) {
    f.push(intent::CloseWeekly{});
  }
}

}  // namespace vt::viewer::ui
