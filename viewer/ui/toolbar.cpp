#include "viewer/ui/pages.hpp"

namespace vt::viewer::ui {
namespace {

void tab(const ViewerApp& app, UiFrame& f, std::string_view label, ViewMode mode) {
  ImGui::SameLine();
  if (selectable(f, label, app.view == mode)) {
    f.push(intent::SetView{mode});
  }
}

template <typename I>
void action(UiFrame& f, std::string_view label, I what) {
  ImGui::SameLine();
  if (button(f, label)) {
    f.push(std::move(what));
  }
}

void vertical_separator() {
  ImGui::SameLine(0, 6);
  ImGui::TextDisabled("|");
}

}  // namespace

void draw_top_panel(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  heading(f, "Vorne Cyber Threat Intelligence (UTC)");
  vertical_separator();
  tab(app, f, "Items", ViewMode::Items);
  tab(app, f, "IOCs", ViewMode::IOCs);
  tab(app, f, "Actors", ViewMode::Actors);
  vertical_separator();
  action(f, "\xE2\x86\xBB Refresh", intent::Refresh{});
  action(f, "\xE2\x86\x93 Ingest (yesterday)", intent::StartIngest{});
  action(f, "Enrich IOCs", intent::StartEnrich{});
  action(f, "\xE2\x87\xA9 Export STIX", intent::ExportStix{});
  ImGui::SameLine();
  if (button(f, "\xF0\x9F\xA7\xAC Export Rules")) {
    ImGui::OpenPopup("export_rules_menu");
  }
  if (ImGui::BeginPopup("export_rules_menu")) {
    draw_export_rules_menu(f);
    ImGui::EndPopup();
  }
  action(f, "\xF0\x9F\x93\x8A Show Stats", intent::ShowStats{});
  action(f, "\xF0\x9F\x93\x85 Weekly Report", intent::ShowWeekly{});
  action(f, "\xE2\x98\x85 Bookmarks", intent::ShowBookmarks{});
  draw_help_and_settings_buttons(app, f);
}

}  // namespace vt::viewer::ui
