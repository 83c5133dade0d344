/*
 * Draws the IOC page: a filter field above a table of the entries that match it. Each frame the
 * filter text becomes a needle, the matching rows are collected, their cells are measured, and the
 * visible ones are drawn. Edits and clicks on an IOC leave as intents, so the stored filter and
 * the list are not changed here.
 */
#include "viewer/core/ioc_links.hpp"
#include "viewer/ui/pages.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vt::viewer::ui {
namespace {

// Hit counts above this are drawn in the alarm colour.
constexpr int64_t k_vt_hit_threshold = 20;
constexpr Rgb k_alarm{220, 66, 66};

// A missing count shows as "-", which keeps it apart from a real count of 0.
std::string hits_text(const UiIocRow& r) {
  return r.vt_hits ? std::to_string(*r.vt_hits) : "-";
}

void draw_ioc_table(const ViewerApp& app, UiFrame& f, std::string_view needle) {
  // Holds pointers into app.iocs, not copies. They are valid for this call, as nothing here
  // changes that list; do not keep them longer.
  std::vector<const UiIocRow*> shown;
  for (const UiIocRow& r : app.iocs) {
    if (ioc_matches_filter(needle, r)) {
      shown.push_back(&r);
    }
  }
  std::array<GridColumn, 6> columns = {{{"item_id"},
                                        {"IOC"},
                                        {"Type"},
                                        {"VT Hits", text_width("-")},
                                        {"First Seen", text_width("-")},
                                        {"Enriched At", text_width("Not enriched")}}};
  // Only matching rows are measured, so the columns tighten or widen as the filter changes, but
  // hold still while scrolling. The starting widths above cover the placeholders.
  for (const UiIocRow* r : shown) {
    columns[0].content_width = std::max(columns[0].content_width, text_width(std::to_string(r->item_id)));
    columns[1].content_width = std::max(columns[1].content_width, text_width(r->value));
    columns[2].content_width = std::max(columns[2].content_width, text_width(r->type));
    columns[3].content_width = std::max(columns[3].content_width, text_width(hits_text(*r)));
    columns[4].content_width = std::max(columns[4].content_width, text_width(r->first_seen.value_or("-")));
    columns[5].content_width =
        std::max(columns[5].content_width, text_width(r->enriched_at.value_or("Not enriched")));
  }
  if (!begin_grid(f, "ioc_table", columns)) {
    return;
  }
  const std::string& base = app.services.vt_web_base;
  grid_rows(shown.size(), [&](size_t i) {
    const UiIocRow& r = *shown[i];
    ImGui::TableNextColumn();
    text_cell(f, std::to_string(r.item_id));
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    // A row without a lookup URL for its type and value is plain text, so a link is drawn only
    // where there is something to open.
    if (!ioc_lookup_url(base, r.type, r.value)) {
      cell(f, r.value);
    } else if (link(f, r.value)) {
      f.push(intent::OpenLookup{*ioc_lookup_url(base, r.type, r.value)});
    }
    ImGui::TableNextColumn();
    text_cell(f, r.type);
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    // The limit itself is not alarming: 20 is drawn normally and 21 in red. The first test guards
    // the dereference when no count is known.
    if (r.vt_hits && *r.vt_hits > k_vt_hit_threshold) {
      ImGui::PushStyleColor(ImGuiCol_Text, to_imvec(k_alarm));
      cell(f, hits_text(r));
      ImGui::PopStyleColor();
    } else {
      cell(f, hits_text(r));
    }
    ImGui::TableNextColumn();
    text_cell(f, r.first_seen.value_or("-"));
    ImGui::TableNextColumn();
    text_cell(f, r.enriched_at.value_or("Not enriched"));
  });
  end_grid();
}

}  // namespace

void draw_ioc_page(const ViewerApp& app, UiFrame& f) {
  ImGui::AlignTextToFramePadding();
  text(f, "Filter");
  ImGui::SameLine();
  auto edited = text_field(f, "ioc_filter", app.ioc_filter, "");
  // The stored filter is const here, so the new text goes out as an intent; the table below uses
  // the edited text directly rather than wait for it.
  if (edited) {
    f.push(intent::SetIocFilter{*edited});
  }
  ImGui::Separator();
  // An edit filters the rows of this very frame.
  draw_ioc_table(app, f, ioc_filter_needle(edited ? *edited : app.ioc_filter));
}

}  // namespace vt::viewer::ui
