/*
 * Lays out the central panel: a counter row with the row-limit selector, a separator, then either
 * the bookmarks view or the page of app.view. The counter and the selector follow app.view even
 * while bookmarks are shown. Choosing a limit pushes an intent, and the lists themselves are left
 * as they are.
 */
#include "viewer/ui/pages.hpp"

#include <fmt/format.h>

#include <array>

namespace vt::viewer::ui {
namespace {

constexpr std::string_view k_check_mark = "\xE2\x9C\x94";
constexpr std::array<int64_t, 3> k_item_limits = {50, 100, 250};
constexpr std::array<int64_t, 3> k_ioc_limits = {250, 500, 1000};

std::string counter_text(const ViewerApp& app) {
  switch (app.view) {
    case ViewMode::Items:
      return app.search_active
                 ? fmt::format("Showing {} of {} items", app.search_results.size(), app.search_results.size())
                 : fmt::format("Showing {} of {} items", app.items.size(), app.item_total);
    case ViewMode::IOCs:
      return fmt::format("Showing {} IOCs", app.iocs.size());
    // Actors leaves the switch for the return below it, which also gives the function a result for
    // a value outside the enum.
    case ViewMode::Actors:
      break;
  }
  return fmt::format("Showing {} actors", app.actors.size());
}

// "Show:" and the limits in ascending order, at the right end of the row.
void draw_row_limit_selector(const ViewerApp& app, UiFrame& f) {
  if (app.view == ViewMode::Actors) {
    return;
  }
  const bool items = app.view == ViewMode::Items;
  // Both arrays must keep the same length, since the conditional needs one common type.
  const auto& limits = items ? k_item_limits : k_ioc_limits;
  const int64_t current = items ? app.item_limit : app.ioc_limit;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The spacing added per limit is the gap SameLine puts before it. With "Show:" 40 wide, limits
  // of 14, 21 and 21 and a spacing of 8, the width is 120, so in a region ending at 1000 the
  // selector starts at 880.
  float width = text_width("Show:");
  for (int64_t v : limits) {
    width += spacing + text_width(std::to_string(v));
  }
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  text(f, "Show:");
  for (int64_t v : limits) {
    ImGui::SameLine();
    // A current limit that is not in the list leaves every entry unselected.
    if (selectable(f, std::to_string(v), v == current)) {
      if (items) {
        f.push(intent::SetItemLimit{v});
      } else {
        f.push(intent::SetIocLimit{v});
      }
    }
  }
}

void draw_ioc_message(const ViewerApp& app, UiFrame& f) {
  if (app.ioc_message) {
    text_colored(f, status_colour(app.palette, *app.ioc_message), *app.ioc_message);
    ImGui::Separator();
  }
}

}  // namespace

// Tests the start of the text only: a check mark further in, or an empty text, gives the error
// colour.
Rgb status_colour(const ThemePalette& palette, std::string_view text) {
  return text.starts_with(k_check_mark) ? palette.accent : palette.error;
}

void draw_list_view(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  text(f, counter_text(app));
  draw_row_limit_selector(app, f);
}

void draw_central_view(const ViewerApp& app, UiFrame& f) {
  draw_list_view(app, f);
  ImGui::Separator();
  if (app.show_bookmarks) {
    draw_bookmarks_view(app, f);
    return;
  }
  switch (app.view) {
    case ViewMode::Items:
      draw_items_page(app, f);
      break;
    case ViewMode::IOCs:
      draw_ioc_message(app, f);
      draw_ioc_page(app, f);
      break;
    case ViewMode::Actors:
      draw_actors_view(app, f);
      break;
  }
}

}  // namespace vt::viewer::ui
