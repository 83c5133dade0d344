#include "viewer/core/mitretech.hpp"
#include "viewer/ui/item_windows.hpp"
#include "viewer/ui/text_styles.hpp"

#include <fmt/format.h>

namespace vt::viewer::ui {
namespace {

constexpr Rgb k_techniques_error_colour{220, 80, 80};

void draw_technique_rows(const std::vector<std::string>& lines, UiFrame& f) {
  ImGui::PushFont(monospace_font());
  for (const std::string& line : lines) {
    text(f, line);
  }
  ImGui::PopFont();
}

// True when "Close" was clicked.
bool draw_techniques_body(const ViewerApp& app, UiFrame& f) {
  text(f, fmt::format("Techniques: {}", technique_count(app.technique_lines)));
  spaced_separator();
  const float footer = footer_height();
  if (app.techniques_running) {
    text(f, "Fetching techniques\xE2\x80\xA6");
    spinner(ImGui::GetFrameHeight());
  } else if (app.techniques_error) {
    ImGui::PushTextWrapPos(0.0f);
    text_colored(f, k_techniques_error_colour, *app.techniques_error);
    ImGui::PopTextWrapPos();
  } else if (!app.technique_lines.empty()) {
    if (ImGui::BeginChild("technique_rows", ImVec2(0, -footer))) {
      draw_technique_rows(app.technique_lines, f);
    }
    ImGui::EndChild();
  } else {
    text(f, "No techniques found.");
  }
  spaced_separator();
  return button(f, "Close");
}

}  // namespace

void draw_techniques_window(const ViewerApp& app, UiFrame& f) {
  if (!app.show_techniques) {
    return;
  }
  closable_window(
      f, "MITRE Techniques", ImVec2(600, 360), [&] { return draw_techniques_body(app, f); },
      intent::CloseTechniques{});
}

}  // namespace vt::viewer::ui
