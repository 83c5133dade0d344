#include "viewer/ui/pages.hpp"

#include <fmt/format.h>

namespace vt::viewer::ui {
namespace {

constexpr std::string_view k_check_mark = "\xE2\x9C\x94";

void counter_row(const ViewerApp& app, UiFrame& f) {
  switch (app.view) {
    case ViewMode::Items:
      text(f, fmt::format("Showing {} of {} items", app.items.size(), app.item_total));
      break;
    case ViewMode::IOCs:
      text(f, fmt::format("Showing {} IOCs", app.iocs.size()));
      break;
    case ViewMode::Actors:
      text(f, fmt::format("Showing {} actors", app.actors.size()));
      break;
  }
}

// The item list as the start-up shows it: id, bookmark star, title, source and date.
void items_table(const ViewerApp& app, UiFrame& f) {
  constexpr ImGuiTableFlags k_flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_BordersInnerV;
  if (!ImGui::BeginTable("items_table", 5, k_flags)) {
    return;
  }
  for (const char* header : {"ID", "\xE2\x98\x85", "Title", "Source", "Published (UTC)"}) {
    ImGui::TableSetupColumn(header);
  }
  ImGui::TableHeadersRow();
  for (const UiItemRow& row : app.items) {
    ImGui::TableNextRow();
    ImGui::PushID(static_cast<int>(row.id));
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    cell(f, std::to_string(row.id));
    ImGui::TableNextColumn();
    if (button(f, row.bookmarked ? "\xE2\x98\x85" : "\xE2\x98\x86")) {
      f.push(intent::ToggleBookmark{row.id});
    }
    ImGui::TableNextColumn();
    cell(f, row.title);
    ImGui::TableNextColumn();
    cell(f, row.source);
    ImGui::TableNextColumn();
    cell(f, row.pub);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace

Rgb status_colour(const ThemePalette& palette, std::string_view text) {
  return text.starts_with(k_check_mark) ? palette.accent : palette.error;
}

void draw_central_view(const ViewerApp& app, UiFrame& f) {
  counter_row(app, f);
  ImGui::Separator();
  if (app.view == ViewMode::Items && !app.show_bookmarks) {
    if (app.status) {
      text_colored(f, status_colour(app.palette, *app.status), *app.status);
      ImGui::Separator();
    }
    items_table(app, f);
  } else if (app.view == ViewMode::IOCs && !app.show_bookmarks && app.ioc_message) {
    text_colored(f, status_colour(app.palette, *app.ioc_message), *app.ioc_message);
    ImGui::Separator();
  } else if (app.view == ViewMode::Actors && !app.show_bookmarks) {
    draw_actors_view(app, f);
  }
}

}  // namespace vt::viewer::ui
