#pragma once

// The pages and windows. Each draws from a const ViewerApp and pushes what the user asked for
// into the frame's intents; none of them changes the state.

#include "viewer/core/app_state.hpp"
#include "viewer/ui/grid.hpp"
#include "viewer/ui/widgets.hpp"

#include <imgui.h>

namespace vt::viewer::ui {

// One frame: theme, worker polls, top panel, central panel, overlays and windows, in the fixed
// order of the frame loop; then the frame's intents are applied.
void update_frame(ViewerApp& app, UiFrame& f, const ImGuiStyle& base_style);

// Toolbar row of the top panel.
void draw_top_panel(const ViewerApp& app, UiFrame& f);
// "?" (About) and the "⚙" settings menu, drawn at the right end of the toolbar.
void draw_help_and_settings_buttons(const ViewerApp& app, UiFrame& f);
void draw_settings_menu(const ViewerApp& app, UiFrame& f);
void draw_theme_menu(const ViewerApp& app, UiFrame& f);

// The central panel's content: counter row, then the page of the current view.
void draw_central_view(const ViewerApp& app, UiFrame& f);
// The counter row with the row-limit selector at its right end.
void draw_list_view(const ViewerApp& app, UiFrame& f);
// Items page: status line, search row, items table (the item list or the search results).
void draw_items_page(const ViewerApp& app, UiFrame& f);
void draw_search_box(const ViewerApp& app, UiFrame& f);
void draw_items_table(const ViewerApp& app, UiFrame& f);
// IOCs page below its error line: the filter row and the IOC table.
void draw_ioc_page(const ViewerApp& app, UiFrame& f);
// Bookmarks view: header row and the bookmarks table.
void draw_bookmarks_view(const ViewerApp& app, UiFrame& f);

// Body of the "About" window.
void draw_about_window(const ViewerApp& app, UiFrame& f);

// A turning arc of `size` points at the cursor.
void spinner(float size);

// "Weekly Report" window while `show_weekly` is set: the button row, the running label, the
// error in red and the report text; its "Close" sets `close_requested`.
void draw_weekly_window(const ViewerApp& app, UiFrame& f);
void draw_weekly_report_window(const ViewerApp& app, UiFrame& f, bool& close_requested);
void draw_weekly_report_body(const ViewerApp& app, UiFrame& f);
void draw_weekly_report_text(UiFrame& f, const std::string& report);

// The "🧬 Export Rules" menu: "YARA", "SIGMA", "SNORT".
void draw_export_rules_menu(UiFrame& f);

// The Actors page: header, message line, the filtered list and the chosen actor's detail.
void draw_actors_view(const ViewerApp& app, UiFrame& f);

// "Update Available", "No Updates" and "Update Check Failed", each while its flag is set.
void draw_update_windows(const ViewerApp& app, UiFrame& f);
void draw_update_available_window(const ViewerApp& app, UiFrame& f);
void draw_update_prompt_buttons(UiFrame& f);
void draw_no_updates_window(UiFrame& f);
void draw_update_failed_window(const ViewerApp& app, UiFrame& f);

// The colour of a status or IOC error line: accent when it begins with "✔", else error.
Rgb status_colour(const ThemePalette& palette, std::string_view text);

}  // namespace vt::viewer::ui
