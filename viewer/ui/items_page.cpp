/*
 * Draws the items page: an optional status line, the search row and the items table. table_rows
 * turns either the item list or the search results into one common row type, so measuring and
 * drawing need no knowledge of the source. Rows are rebuilt each frame as views into the state's
 * strings. Buttons, links and edits push intents, and text put into an intent is copied out of
 * those views first.
 */
#include "viewer/core/text_fit.hpp"
#include "viewer/ui/pages.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vt::viewer::ui {
namespace {

constexpr std::string_view k_star = "\xE2\x98\x85";
constexpr std::string_view k_empty_star = "\xE2\x98\x86";
constexpr float k_source_width = 220.0f;

// One row of the items table, from the item list or from the search results.
struct TableRow {
  int64_t id = 0;
  bool bookmarked = false;
  // These views borrow from the strings of ViewerApp or from literals, so a row must not outlive
  // the frame that built it or a change to the lists.
  std::string_view title;
  std::string_view url;
  std::string_view confidence;
  std::string_view source;
  std::string_view published;
};

// The result points into the argument, so pass an optional that lives on in the state; a temporary
// would leave the view dangling. A missing value looks the same as an empty one.
std::string_view or_empty(const std::optional<std::string>& s) {
  return s ? std::string_view(*s) : std::string_view();
}

std::vector<TableRow> table_rows(const ViewerApp& app) {
  std::vector<TableRow> rows;
  if (app.search_active) {
    rows.reserve(app.search_results.size());
    for (const UiSearchRow& r : app.search_results) {
      // Only search results can lack a title. The substitute is a string literal, so the view of
      // it stays valid.
      rows.push_back({r.id, r.bookmarked, r.title ? std::string_view(*r.title) : "(untitled)", r.item_url,
                      or_empty(r.confidence), r.source, or_empty(r.published_at)});
    }
  } else {
    rows.reserve(app.items.size());
    for (const UiItemRow& r : app.items) {
      rows.push_back({r.id, r.bookmarked, r.title, r.url, or_empty(r.confidence), r.source, r.pub});
    }
  }
  return rows;
}

// The source label: cut with an ellipsis at 220 points, the whole text in a tooltip then.
void source_cell(UiFrame& f, std::string_view source) {
  // The cut text has a value only when the source is too wide, so it also decides whether a
  // tooltip is needed. It must stay alive until text_cell has drawn the view of it.
  auto cut = fit_with_ellipsis(source, k_source_width, text_width);
  text_cell(f, cut ? std::string_view(*cut) : source);
  // IsItemHovered asks about the last item drawn, so nothing may be drawn between the cell and
  // this test.
  if (cut && ImGui::IsItemHovered()) {
    tooltip(f, source);
  }
}

}  // namespace

void draw_search_box(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  text(f, "Search:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(260);
  // 24 points tall: the body font plus this padding.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetFontSize()) / 2));
  bool entered = false;
  // An edit is pushed ahead of RunSearch below, so when both happen in one frame the new keyword
  // comes before the search in the intents.
  if (auto edited = text_field(f, "search_keyword", app.search_keyword, "keyword / IOC", &entered)) {
    f.push(intent::SetSearchKeyword{*edited});
  }
  // Popped before the button, which keeps the theme's own padding. For the field, a font size of
  // 14 gave (24 - 14) / 2 = 5 points above and below.
  ImGui::PopStyleVar();
  ImGui::SameLine();
  // button must come first: with entered on the left, the short circuit would skip drawing the
  // button in the frame where Enter is pressed.
  if (button(f, "Search") || entered) {
    f.push(intent::RunSearch{});
  }
}

void draw_items_page(const ViewerApp& app, UiFrame& f) {
  if (app.status) {
    text_colored(f, status_colour(app.palette, *app.status), *app.status);
    ImGui::Separator();
  }
  draw_search_box(app, f);
  ImGui::Separator();
  draw_items_table(app, f);
}

void draw_items_table(const ViewerApp& app, UiFrame& f) {
  // Built once, so the widths and the drawn cells come from the same rows.
  const std::vector<TableRow> rows = table_rows(app);
  // Columns of buttons get their full width here, as their labels are the same in every row. The
  // star column takes the wider of the two stars, so toggling a bookmark does not shift the
  // columns after it.
  std::array<GridColumn, 10> columns = {{{"ID"},
                                         {k_star, std::max(button_width(k_star), button_width(k_empty_star))},
                                         {"Title"},
                                         {"URL", std::max(button_width("Copy"), text_width("-"))},
                                         {"Confidence"},
                                         {"Source"},
                                         {"Summary", button_width("View Summary")},
                                         {"MITRE ATT&CK", button_width("MITRE Techniques")},
                                         {"Attack Flow", button_width("Attack Flow")},
                                         {"Published (UTC)"}}};
  for (const TableRow& r : rows) {
    columns[0].content_width = std::max(columns[0].content_width, text_width(std::to_string(r.id)));
    columns[2].content_width = std::max(columns[2].content_width, text_width(r.title));
    columns[4].content_width = std::max(columns[4].content_width, text_width(r.confidence));
    // Capped at the width where source_cell cuts the text: a source 300 wide counts as 220, one
    // 150 wide as 150. Without the cap one long label would stretch the column around shortened
    // text.
    columns[5].content_width =
        std::max(columns[5].content_width, std::min(text_width(r.source), k_source_width));
    columns[9].content_width = std::max(columns[9].content_width, text_width(r.published));
  }
  if (!begin_grid(f, "items_table", columns)) {
    return;
  }
  grid_rows(rows.size(), [&](size_t i) {
    const TableRow& r = rows[i];
    ImGui::TableNextColumn();
    text_cell(f, std::to_string(r.id));
    ImGui::TableNextColumn();
    if (button(f, r.bookmarked ? k_star : k_empty_star)) {
      f.push(intent::ToggleBookmark{r.id});
    }
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    if (link(f, r.title)) {
      // The intent gets a string of its own, since the view in the row is only good for this
      // frame.
      f.push(intent::OpenLink{std::string(r.url)});
    }
    ImGui::TableNextColumn();
    // Without a URL there is nothing to copy, so a dash takes the button's place; the column's
    // width allows for both.
    if (r.url.empty()) {
      text_cell(f, "-");
    } else if (button(f, "Copy")) {
      f.push(intent::CopyText{std::string(r.url)});
    }
    ImGui::TableNextColumn();
    text_cell(f, r.confidence);
    ImGui::TableNextColumn();
    source_cell(f, r.source);
    ImGui::TableNextColumn();
    if (button(f, "View Summary")) {
      f.push(intent::ViewSummary{r.id});
    }
    ImGui::TableNextColumn();
    if (button(f, "MITRE Techniques")) {
      f.push(intent::ShowTechniques{r.id});
    }
    ImGui::TableNextColumn();
    if (button(f, "Attack Flow")) {
      f.push(intent::ShowAttackFlow{r.id});
    }
    ImGui::TableNextColumn();
    text_cell(f, r.published);
  });
  // Reached only when begin_grid returned true, which is the one case where a table is open.
  end_grid();
}

}  // namespace vt::viewer::ui
