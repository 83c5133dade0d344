/*
 * Draws the bookmarks view as a header row, a separator and a table with one row per entry of
 * app.bookmarks. The state is read through a const reference, so a click changes nothing here: it
 * pushes an intent into the UiFrame. The table is built in two passes, first measuring the cells
 * of the whole list and then drawing the rows that grid_rows asks for.
 */
#include "viewer/ui/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vt::viewer::ui {
namespace {

constexpr std::string_view k_star = "\xE2\x98\x85";

void draw_bookmarks_header(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  heading(f, "Bookmarks");
  ImGui::SameLine();
  text(f, fmt::format("Showing {} bookmarks", app.bookmarks.size()));
  ImGui::SameLine();
  if (button(f, "Refresh")) {
    f.push(intent::RefreshBookmarks{});
  }
  ImGui::SameLine();
  if (button(f, "Back")) {
    f.push(intent::CloseBookmarks{});
  }
}

void draw_bookmarks_table(const ViewerApp& app, UiFrame& f) {
  std::array<GridColumn, 6> columns = {{{"ID"},
                                        {k_star, button_width(k_star)},
                                        {"Title"},
                                        {"URL", std::max(button_width("Copy"), text_width("-"))},
                                        {"Source"},
                                        {"Published (UTC)"}}};
  // begin_grid needs the final widths before any row is drawn, so the whole list is measured
  // first. The star and URL columns are left out because their width does not depend on the row.
  for (const UiItemRow& r : app.bookmarks) {
    columns[0].content_width = std::max(columns[0].content_width, text_width(std::to_string(r.id)));
    columns[2].content_width = std::max(columns[2].content_width, text_width(r.title));
    columns[4].content_width = std::max(columns[4].content_width, text_width(r.source));
    columns[5].content_width = std::max(columns[5].content_width, text_width(r.pub));
  }
  // On false no table is open, so end_grid must not run.
  if (!begin_grid(f, "bookmarks_table", columns)) {
    return;
  }
  grid_rows(app.bookmarks.size(), [&](size_t i) {
    const UiItemRow& r = app.bookmarks[i];
    ImGui::TableNextColumn();
    text_cell(f, std::to_string(r.id));
    ImGui::TableNextColumn();
    // Each row has the same star label; the id that grid_rows pushes per row keeps the buttons
    // apart.
    if (button(f, k_star)) {
      f.push(intent::ToggleBookmark{r.id});
    }
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    if (link(f, r.title)) {
      f.push(intent::OpenLink{r.url});
    }
    ImGui::TableNextColumn();
    if (r.url.empty()) {
      text_cell(f, "-");
    } else if (button(f, "Copy")) {
      f.push(intent::CopyText{r.url});
    }
    ImGui::TableNextColumn();
    text_cell(f, r.source);
    ImGui::TableNextColumn();
    text_cell(f, r.pub);
  });
  end_grid();
}

}  // namespace

void draw_bookmarks_view(const ViewerApp& app, UiFrame& f) {
  draw_bookmarks_header(app, f);
  ImGui::Separator();
  draw_bookmarks_table(app, f);
}

}  // namespace vt::viewer::ui
