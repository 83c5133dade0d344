#pragma once

// The floating windows of the statistics and of one item: "TI Stats", "Item Summary", "MITRE
// Techniques" and "Attack Flow". Each draws its window (title, default size, close control)
// from the state and pushes what the user asked for; closing pushes the window's Close intent.

#include "viewer/core/app_state.hpp"
#include "viewer/core/flow_json.hpp"
#include "viewer/ui/pages.hpp"
#include "viewer/ui/widgets.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace vt::viewer::ui {

void draw_stats_window(const ViewerApp& app, UiFrame& f);
void draw_summary_window(const ViewerApp& app, UiFrame& f);
void draw_techniques_window(const ViewerApp& app, UiFrame& f);

// The attack flow is read from the database every frame its body is drawn; `load` does that
// read for an item id (the window itself only holds a const state).
using FlowLoader = std::function<std::optional<std::vector<UiFlowNode>>(int64_t item_id)>;
void draw_attack_flow_window(const ViewerApp& app, const FlowLoader& load, UiFrame& f);

// The colour of strong text: the theme's text colour, white under "Legacy Dark" (whose text is
// left to ImGui).
Rgb strong_text_colour(const ThemePalette& palette);

// A separator with 3 points of space above and below it.
void spaced_separator();
// The height below a window's scroll area: a spaced separator and a "Close" button.
float footer_height();

// A window with a close control in its title bar, not collapsible, of `size` when first shown.
// `body` draws its content and returns true when its own "Close" was clicked; either way of
// closing pushes `close`.
template <typename Body, typename CloseIntent>
void closable_window(UiFrame& f, std::string_view title, ImVec2 size, Body&& body, CloseIntent close) {
  bool open = true;
  bool close_clicked = false;
  ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
  if (begin_window(f, title, &open, ImGuiWindowFlags_NoCollapse)) {
    close_clicked = body();
  }
  ImGui::End();
  if (!open || close_clicked) {
    f.push(std::move(close));
  }
}

}  // namespace vt::viewer::ui
