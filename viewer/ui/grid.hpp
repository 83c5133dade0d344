#pragma once

// The striped grids of the list pages: columns exactly as wide as their widest cell over the
// whole list (not only the rows on screen, so widths hold still while scrolling), a header row
// of strong labels, and only the rows on screen drawn (ImGuiListClipper).

#include "viewer/ui/widgets.hpp"

#include <imgui.h>

#include <span>
#include <string_view>

namespace vt::viewer::ui {

struct GridColumn {
  std::string_view header;
  float content_width = 0;  // the widest cell; the header's own width is added by begin_grid
};

// Begins the grid `id` and draws its header row; false when there is nothing to draw (no
// end_grid then).
bool begin_grid(UiFrame& f, const char* id, std::span<const GridColumn> columns);
void end_grid();

// Calls draw(i) for each row i of [0, count) that is on screen, each in a grid row of its own,
// at least one widget tall, striped by i and with an id of its own.
template <typename F>
void grid_rows(size_t count, F&& draw) {
  const ImU32 shaded = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(count));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ImGui::TableNextRow(ImGuiTableRowFlags_None, ImGui::GetFrameHeight());
      // The header is the grid's first row, so every other data row from the first is shaded.
      if (i % 2 == 0) {
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, shaded);
      }
      ImGui::PushID(i);
      draw(static_cast<size_t>(i));
      ImGui::PopID();
    }
  }
}

// A text cell, centred in the row's height like the buttons beside it.
void text_cell(UiFrame& f, std::string_view s);

// Widths as drawn: body text, a button with this label.
float text_width(std::string_view s);
float button_width(std::string_view label);

}  // namespace vt::viewer::ui
