#include "viewer/core/stats_run.hpp"
#include "viewer/ui/item_windows.hpp"
#include "viewer/ui/text_styles.hpp"

namespace vt::viewer::ui {
namespace {

constexpr Rgb k_stats_error_colour{255, 0, 0};
constexpr int k_stats_rows = 16;

void draw_stats_controls(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  text(f, "Days:");
  ImGui::SameLine();
  const SliderChange days = slider_int(f, "Days", app.stats_days, k_stats_min_days, k_stats_max_days, 200);
  if (days.value) {
    f.push(intent::SetStatsDays{*days.value});
  }
  ImGui::SameLine();
  if (auto junk = checkbox(f, "Include junk", app.stats_include_junk)) {
    f.push(intent::SetStatsIncludeJunk{*junk});
  }
  ImGui::SameLine();
  // Letting go of the slider runs the statistics for the new window, as "Refresh" does.
  if (button(f, "Refresh") || days.released) {
    f.push(intent::RefreshStats{});
  }
  ImGui::SameLine();
  if (button(f, "Copy")) {
    f.push(intent::CopyText{app.stats_output});
  }
}

// True when "Close" was clicked.
bool draw_stats_body(const ViewerApp& app, UiFrame& f) {
  draw_stats_controls(app, f);
  spaced_separator();
  if (app.stats_running) {
    ImGui::AlignTextToFramePadding();
    text(f, "Running stats\xE2\x80\xA6");
    ImGui::SameLine();
    spinner(ImGui::GetFrameHeight());
  }
  if (app.stats_error) {
    ImGui::PushTextWrapPos(0.0f);
    text_colored(f, k_stats_error_colour, *app.stats_error);
    ImGui::PopTextWrapPos();
  }
  const float footer = footer_height();
  if (ImGui::BeginChild("stats_output_scroll", ImVec2(0, -footer))) {
    text_box(f, "stats_output", app.stats_output, k_stats_rows, monospace_font());
  }
  ImGui::EndChild();
  spaced_separator();
  return button(f, "Close");
}

}  // namespace

Rgb strong_text_colour(const ThemePalette& palette) {
  return palette.name == "Legacy Dark" ? Rgb{255, 255, 255} : palette.text;
}

void spaced_separator() {
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 3));
}

float footer_height() {
  // The item spacing after the area, the spaced separator (3 + 1 + 3 and three spacings) and
  // the button.
  return ImGui::GetStyle().ItemSpacing.y * 4 + 7 + ImGui::GetFrameHeight();
}

void draw_stats_window(const ViewerApp& app, UiFrame& f) {
  if (!app.show_stats) {
    return;
  }
  closable_window(
      f, "TI Stats", ImVec2(600, 360), [&] { return draw_stats_body(app, f); }, intent::CloseStats{});
}

}  // namespace vt::viewer::ui
