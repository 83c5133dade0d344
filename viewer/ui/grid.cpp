/*
 * Implements the grid's width measuring, its header and its text cells. A page measures its cells
 * with text_width and button_width, passes the results to begin_grid, draws rows through grid_rows
 * and closes with end_grid.
 */
#include "viewer/ui/grid.hpp"

#include <algorithm>
#include <string>

namespace vt::viewer::ui {
namespace {

float strong_width(std::string_view s) {
  ImFontAtlas* fonts = ImGui::GetIO().Fonts;
  // Index 2 is the bold body font that strong labels use. With fewer fonts in the atlas, nullptr
  // selects ImGui's default font.
  ImGui::PushFont(fonts->Fonts.Size > 2 ? fonts->Fonts[2] : nullptr);
  const float w = text_width(s);
  ImGui::PopFont();
  return w;
}

}  // namespace

float text_width(std::string_view s) {
  return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

float button_width(std::string_view label) {
  return text_width(display_label(label)) + ImGui::GetStyle().FramePadding.x * 2;
}

bool begin_grid(UiFrame& f, const char* id, std::span<const GridColumn> columns) {
  constexpr ImGuiTableFlags k_flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
  if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), k_flags)) {
    return false;
  }
  for (const GridColumn& c : columns) {
    // A fixed width on a grid the user cannot resize is kept as given, every frame.
    const std::string header(c.header);
    // The wider of content and header wins: 40 and 55 give 55. The floor of 1 is there because
    // ImGui takes a width of 0 as none given.
    ImGui::TableSetupColumn(header.c_str(), ImGuiTableColumnFlags_WidthFixed,
                            std::max({c.content_width, strong_width(c.header), 1.0f}));
  }
  ImGui::TableNextRow(ImGuiTableRowFlags_None, ImGui::GetFrameHeight());
  for (const GridColumn& c : columns) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    strong(f, c.header);
  }
  return true;
}

void end_grid() {
  ImGui::EndTable();
}

void text_cell(UiFrame& f, std::string_view s) {
  ImGui::AlignTextToFramePadding();
  cell(f, s);
}

}  // namespace vt::viewer::ui
