/*
 * Draws the threat actor page: a filterable list in the left column and the selected actor, or a
 * hint, in the right one. ViewerApp is read-only here; clicks and typing are pushed into the
 * UiFrame as intents, so a new selection or filter shows only after those have been applied
 * elsewhere. What is drawn is also recorded in the frame, by the text helpers or by explicit
 * record calls next to direct ImGui calls. The ImGui Push and Pop, Begin and End calls must stay
 * paired on each path.
 */
#include "shared/text.hpp"
#include "viewer/core/ref_intel_ui.hpp"
#include "viewer/ui/pages.hpp"
#include "viewer/ui/text_styles.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::viewer::ui {
namespace {

constexpr Rgb k_message_red{220, 66, 66};
// Shared by the entry boxes and the filter row, so both end at the same right edge.
constexpr float k_list_width = 320.0f;
constexpr float k_techniques_max_height = 280.0f;

// A label in the theme's accent colour, bold when `bold`; recorded as kind "accent".
void accent_text(const ViewerApp& app, UiFrame& f, std::string_view s, bool bold = false) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec(app.palette.accent));
  if (bold) {
    ImGui::PushFont(strong_font());
  }
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  if (bold) {
    ImGui::PopFont();
  }
  ImGui::PopStyleColor();
  record(f, "accent", s);
}

void space(float points) {
  ImGui::Dummy(ImVec2(0, points));
}

// Moves the cursor so that an item of item_width stands in the middle: 400 wide with an item of
// 100 shifts by 150. An item wider than the space stays at the left edge instead of moving outside
// it.
void centred(float inner_width, float item_width) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (inner_width - item_width) * 0.5f));
}

std::string actor_label(const UiActor& a) {
  return a.short_name ? fmt::format("{} ({})", a.canonical_name, *a.short_name) : a.canonical_name;
}

void draw_actor_entry(const ViewerApp& app, UiFrame& f, const UiActor& a) {
  // Each entry uses the same "##actor" label, so the actor's id on the ID stack is what keeps
  // their clicks apart.
  ImGui::PushID(static_cast<int>(a.id));
  {
    GroupFrame box(k_list_width);
    const std::string label = actor_label(a);
    // The name is drawn over an unlabelled selectable, so no text of the pack is read as an id.
    ImGui::PushFont(strong_font());
    // Measured while the strong font is pushed, so the clickable area matches the bold name drawn
    // over it.
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    // Saved before the Selectable, which moves the cursor on; the name is then painted at this
    // spot.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    if (ImGui::Selectable("##actor", app.selected_actor_id == a.id, 0, size)) {
      f.push(intent::SelectActor{a.id});
    }
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                        label.data() + label.size());
    ImGui::PopFont();
    record(f, "selectable", label, app.selected_actor_id == a.id);
    WrapRow badges(box.content_right());
    if (a.active) {
      badges.next(text_width("ACTIVE"));
      accent_text(app, f, "ACTIVE");
    }
    // Missing values are skipped without leaving a gap, because the row advances only for a badge
    // that is drawn.
    for (const auto& value : {a.origin_country, a.confidence}) {
      if (value) {
        badges.next(text_width(*value));
        weak_text(f, *value);
      }
    }
  }
  space(6);
  ImGui::PopID();
}

void draw_actor_list(const ViewerApp& app, UiFrame& f) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  text(f, "Filter");
  ImGui::SameLine();
  // The field takes what the label leaves of the list width: if label and spacing use 50, it gets
  // 270. The floor of 40 keeps it usable with a wide font.
  ImGui::SetNextItemWidth(std::max(40.0f, k_list_width - (ImGui::GetCursorPosX() - x0)));
  if (auto typed = text_field(f, "Actor filter", app.actor_filter, "")) {
    f.push(intent::SetActorFilter{std::move(*typed)});
  }
  ImGui::Separator();
  // The pointers are used only within this loop; nothing keeps them for a later frame.
  for (const UiActor* a : filtered_actors(app)) {
    draw_actor_entry(app, f, *a);
  }
}

void draw_placeholder(UiFrame& f, float inner_width) {
  space(80);
  // The heading font is pushed only for measuring, so that the width used for centring is that of
  // the heading drawn below.
  ImGui::PushFont(heading_font());
  centred(inner_width, text_width("Select an actor"));
  ImGui::PopFont();
  heading(f, "Select an actor");
  constexpr std::string_view k_hint = "View aliases, sectors, malware, and mapped ATT&CK techniques.";
  centred(inner_width, text_width(k_hint));
  weak_text(f, k_hint);
}

void draw_fact_chips(UiFrame& f, const UiActor& a, float right) {
  // Holds pointers to the optionals, so the strings are not copied for each frame; they stay valid
  // as long as `a` does.
  const std::pair<std::string_view, const std::optional<std::string>*> facts[] = {
      {"Origin", &a.origin_country}, {"Motivation", &a.motivation}, {"First seen", &a.first_seen},
      {"Last seen", &a.last_seen},   {"Confidence", &a.confidence},
  };
  WrapRow row(right);
  for (const auto& [label, value] : facts) {
    // Absent and blank values give no chip. A first-seen value of "  2014 " is trimmed and becomes
    // " First seen: 2014 ", where the outer spaces pad the chip.
    if (!*value || text::is_blank(**value)) {
      continue;
    }
    const std::string chip_text = fmt::format(" {}: {} ", label, text::trim_ws(**value));
    row.next(text_width(chip_text));
    chip(f, chip_text);
  }
}

// Returns whether the body should be drawn. ImGui keeps the open state under the title, which does
// not name the actor, so a section opened for one actor is still open for the next.
bool section(UiFrame& f, const char* title) {
  const bool open = ImGui::CollapsingHeader(title);
  record(f, "section", title, open);
  return open;
}

void draw_sections(UiFrame& f, const UiActorDetail& d, float right) {
  if (section(f, "Aliases")) {
    // No early return is needed after the message: the loop below has nothing to draw for an empty
    // list.
    if (d.aliases.empty()) {
      weak_text(f, "No aliases recorded.");
    }
    WrapRow row(right);
    for (const std::string& alias : d.aliases) {
      const std::string chip_text = fmt::format(" {} ", alias);
      row.next(text_width(chip_text));
      chip(f, chip_text);
    }
  }
  if (section(f, "Targeted sectors")) {
    if (d.sectors.empty()) {
      weak_text(f, "No sectors recorded.");
    }
    for (const UiActorSector& s : d.sectors) {
      strong(f, s.sector_name);
      if (s.confidence) {
        ImGui::SameLine();
        weak_text(f, *s.confidence);
      }
      if (s.note) {
        weak_text(f, *s.note);
      }
      space(4);
    }
  }
  if (section(f, "Associated malware")) {
    if (d.malware.empty()) {
      weak_text(f, "No malware families recorded.");
    }
    for (const UiActorMalware& m : d.malware) {
      strong(f, m.family_name);
      for (const auto& value : {m.malware_type, m.confidence}) {
        if (value) {
          ImGui::SameLine();
          weak_text(f, *value);
        }
      }
      if (m.note) {
        weak_text(f, *m.note);
      }
      space(4);
    }
  }
}

// Draws a dash for a missing value, so the cell is still filled and the columns after it keep
// their place.
void plain_cell(UiFrame& f, const std::optional<std::string>& value) {
  ImGui::TableNextColumn();
  cell(f, value ? std::string_view(*value) : std::string_view("-"));
}

void draw_techniques_table(const ViewerApp& app, UiFrame& f, const UiActorDetail& d, float width) {
  // The rows point into d.techniques, which must outlive this call.
  const std::vector<const UiActorTechnique*> rows = techniques_by_prevalence(d.techniques);
  // Counts the header, one row per technique and one more per note, as the loop below draws them:
  // 5 techniques with 2 notes make 8 rows.
  const size_t grid_rows = 1 + rows.size() + std::count_if(rows.begin(), rows.end(), [](const auto* t) {
                             return t->note.has_value();
                           });
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
  // The 6 is the cell padding of 3 above and below the text; changing one means changing the
  // other.
  const float row_height = ImGui::GetTextLineHeight() + 6;
  // A scrolling table needs its height up front. With a text line of 14 a row is 20, so 8 rows ask
  // for 164, while 20 rows would ask for 404 and are held to 280 and scroll.
  const float height = std::min(k_techniques_max_height, static_cast<float>(grid_rows) * row_height + 4);
  constexpr ImGuiTableFlags k_flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
  // EndTable may only follow a BeginTable that returned true, whereas the padding pushed above is
  // popped in both cases.
  if (ImGui::BeginTable("actor_techniques", 5, k_flags, ImVec2(width, height))) {
    ImGui::TableSetupColumn("ID");
    ImGui::TableSetupColumn("Technique", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Tactic");
    ImGui::TableSetupColumn("Prevalence");
    ImGui::TableSetupColumn("Confidence");
    // The header is an ordinary row, so it scrolls with the rest and is the 1 in grid_rows.
    ImGui::TableNextRow();
    for (const char* header : {"ID", "Technique", "Tactic", "Prevalence", "Confidence"}) {
      ImGui::TableNextColumn();
      strong(f, header);
    }
    for (const UiActorTechnique* t : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushFont(monospace_font());
      ImGui::PushStyleColor(ImGuiCol_Text, to_imvec(app.palette.accent));
      ImGui::TextUnformatted(t->technique_id.data(), t->technique_id.data() + t->technique_id.size());
      ImGui::PopStyleColor();
      ImGui::PopFont();
      // Hover and click refer to the last item submitted, so both tests must stay right after the
      // id text.
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      if (ImGui::IsItemClicked()) {
        f.push(intent::OpenLookup{technique_page_url(app.services.attack_web_base, t->technique_id)});
      }
      record(f, "link", t->technique_id);
      ImGui::TableNextColumn();
      // A high confidence, in whatever letter case, puts the technique name in the accent colour.
      if (t->confidence && text::iequals_ascii(*t->confidence, "high")) {
        accent_text(app, f, t->technique_name);
      } else {
        cell(f, t->technique_name);
      }
      plain_cell(f, t->tactic);
      plain_cell(f, t->prevalence);
      plain_cell(f, t->confidence);
      if (t->note) {
        // The note gets its own row; the ID column is stepped over so that it stands under the
        // technique name.
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        weak_text(f, *t->note);
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// inner_width is a width and sizes the table; `right` is the edge position at which chips wrap and
// separators end.
void draw_detail(const ViewerApp& app, UiFrame& f, const UiActorDetail& d, float inner_width, float right) {
  const UiActor& a = d.actor;
  heading(f, a.canonical_name);
  ImGui::SameLine();
  if (a.active) {
    accent_text(app, f, "ACTIVE", true);
  } else {
    weak_text(f, "INACTIVE");
  }
  if (a.description) {
    space(4);
    wrapped_text(f, *a.description);
  }
  space(8);
  draw_fact_chips(f, a, right);
  separator_to(right);
  draw_sections(f, d, right);
  separator_to(right);
  heading(f, "ATT&CK Techniques");
  if (d.techniques.empty()) {
    weak_text(f, "No techniques recorded.");
  } else {
    draw_techniques_table(app, f, d, inner_width);
  }
}

}  // namespace

void draw_actors_view(const ViewerApp& app, UiFrame& f) {
  heading(f, "Threat Actors");
  ImGui::SameLine();
  weak_text(f, "Offline actor intelligence");
  ImGui::Separator();
  if (app.actor_message) {
    text_colored(f, k_message_red, *app.actor_message);
    ImGui::Separator();
  }
  // A false return means the table is not drawn, and then EndTable must not be called.
  if (!ImGui::BeginTable("actor_columns", 2, ImGuiTableFlags_SizingStretchSame)) {
    return;
  }
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  draw_actor_list(app, f);
  ImGui::TableNextColumn();
  // Read after entering the second column, so it is that column's width and not the window's.
  const float width = ImGui::GetContentRegionAvail().x;
  {
    GroupFrame box(width);
    // The frame keeps a margin on both sides, so content that is sized or centred by width must
    // leave out two of them.
    const float inner = width - 2 * GroupFrame::k_margin;
    if (app.actor_detail) {
      draw_detail(app, f, *app.actor_detail, inner, box.content_right());
    } else {
      draw_placeholder(f, inner);
    }
  }
  ImGui::EndTable();
}

}  // namespace vt::viewer::ui
