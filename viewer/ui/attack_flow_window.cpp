/*
 * Draws the attack flow window: one bordered card per step, with arrows between, and sentences of
 * evidence whose matched terms stand out. The window function hands the selected item to the
 * loader, and the returned nodes pass down to cards, snippets and finally highlighted text runs.
 * Mixed fonts within one wrapped sentence are laid out by hand on the draw list, so that code must
 * reserve its own layout space and record its own visible entries. Closing the window only pushes
 * an intent, as the state is read-only here.
 */
#include "viewer/core/attack_flow.hpp"
#include "viewer/ui/item_windows.hpp"
#include "viewer/ui/text_styles.hpp"

#include <cstring>

namespace vt::viewer::ui {
namespace {

constexpr float k_card_margin = 12.0f;
constexpr float k_confidence_width = 240.0f;
constexpr float k_connector_size = 22.0f;
constexpr std::string_view k_no_flow = "No attack flow identified for this report.";

// Returns the start of the next UTF-8 character by skipping continuation bytes (10xxxxxx), so a
// forced break never splits one: from the first byte of a three-byte arrow it moves on by 3. Needs
// p < end, since the first step is unchecked.
const char* next_char(const char* p, const char* end) {
  ++p;
  while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) {
    ++p;
  }
  return p;
}

// Draws the runs as one label that wraps at `right` (screen x): the first line goes on where
// the cursor stands (after the bullet), later lines start at `left`. Highlighted runs are
// drawn in the strong colour and the bold body font.
void draw_runs(const std::vector<HighlightRun>& runs, float left, float right, Rgb strong, UiFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* normal = ImGui::GetFont();
  ImFont* bold = strong_font();
  const float line_height = ImGui::GetTextLineHeight();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float x = start.x;
  float y = start.y;
  auto new_line = [&] {
    x = left;
    y += line_height;
  };
  for (const HighlightRun& run : runs) {
    ImFont* font = run.highlighted ? bold : normal;
    const ImU32 colour =
        run.highlighted ? ImGui::GetColorU32(to_imvec(strong)) : ImGui::GetColorU32(ImGuiCol_Text);
    const char* p = run.text.data();
    const char* const end = p + run.text.size();
    // Kept for the record below, because x and y move on while the run is drawn.
    const float run_x = x;
    const float run_y = y;
    while (p < end) {
      if (*p == '\n') {
        new_line();
        ++p;
        continue;
      }
      // Wrapping looks only as far as the next line break, which the branch above then handles on
      // a later pass.
      const char* stop = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      stop = stop == nullptr ? end : stop;
      const float room = right - x;
      // With no room left wrap stays at p, which the tests below read as nothing fitting.
      const char* wrap = room > 0 ? font->CalcWordWrapPositionA(1.0f, p, stop, room) : p;
      float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, p, wrap).x;
      // The test x > left makes this branch end: after new_line x equals left, so the next pass
      // must draw something instead of breaking again.
      if ((wrap <= p || width > room) && x > left) {
        // The next word does not fit after what stands on this line: it starts the next one.
        new_line();
        continue;
      }
      // Not even one character fits on an empty line, as in a very narrow window. One is drawn
      // regardless, so p advances and the loop terminates.
      if (wrap <= p) {
        wrap = next_char(p, stop);
        width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, p, wrap).x;
      }
      dl->AddText(font, font->FontSize, ImVec2(x, y), colour, p, wrap);
      x += width;
      p = wrap;
      // Text left before `stop` means the line is full. The spaces at the break are dropped so
      // that the next line does not begin indented.
      if (p < stop) {
        new_line();
        while (p < stop && *p == ' ') {
          ++p;
        }
      }
    }
    f.visible.entries.push_back(VisibleEntry{run.highlighted ? "highlight" : "run", run.text, run_x, run_y, x,
                                             y + line_height, false});
  }
  // Draw-list text takes no space in the layout, so the whole block is reserved here: three lines
  // of 16 give a height of 48, and the next item starts below them.
  ImGui::Dummy(ImVec2(std::max(1.0f, right - start.x), y + line_height - start.y));
}

void draw_evidence_snippet(const UiEvidenceSnippet& snippet, float right, Rgb strong, UiFrame& f) {
  // Taken before the bullet is drawn, so wrapped lines start under the bullet and not under the
  // first word.
  const float left = ImGui::GetCursorScreenPos().x;
  text(f, "\xE2\x80\xA2");
  ImGui::SameLine();
  draw_runs(highlight_runs(snippet.sentence, snippet.matched_terms), left, right, strong, f);
}

void draw_evidence_snippets(const std::vector<UiEvidenceSnippet>& evidence, float right, Rgb strong,
                            UiFrame& f) {
  for (size_t i = 0; i < evidence.size() && i < k_evidence_shown; ++i) {
    draw_evidence_snippet(evidence[i], right, strong, f);
  }
}

// A line of the card that wraps at its inner right edge.
void card_line(UiFrame& f, std::optional<Rgb> colour, std::string_view s, float right) {
  // The wrap position is relative to the window's content while `right` is a screen x: with the
  // window at 200, no scrolling and right at 900, it is 700.
  ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  if (colour) {
    text_colored(f, *colour, s);
  } else {
    text(f, s);
  }
  ImGui::PopTextWrapPos();
}

// Draws the content first and the border last, because the card's height is known only once the
// content is laid out, including an open evidence section. The border is an outline, so it covers
// nothing.
void draw_flow_node_card(const UiFlowNode& node, size_t position, Rgb strong, UiFrame& f) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float right = start.x + width - k_card_margin;
  ImGui::SetCursorScreenPos(ImVec2(start.x + k_card_margin, start.y + k_card_margin));
  // The group makes each new line start at the inset x and lets the content be measured as one
  // item.
  ImGui::BeginGroup();
  heading(f, flow_card_heading(node, position));
  if (auto title = flow_card_title(node)) {
    card_line(f, strong, *title, right);
  }
  if (auto terms = flow_card_terms_line(node)) {
    card_line(f, std::nullopt, *terms, right);
  }
  if (node.confidence) {
    const ConfidenceBar bar = confidence_bar(*node.confidence);
    progress_bar(f, bar.fraction, k_confidence_width, bar.text);
  }
  if (node.evidence && !node.evidence->empty()) {
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::GetWindowDrawList()->AddLine(ImGui::GetCursorScreenPos(),
                                        ImVec2(right, ImGui::GetCursorScreenPos().y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(0, 3));
    // The section title is the same on each card, so the step number and kind go into the id to
    // tell the sections apart.
    const uint64_t n = flow_step_number(node, position);
    if (collapsing_section(f, "Evidence", evidence_section_id(n, node.kind))) {
      ImGui::Indent(style.IndentSpacing);
      draw_evidence_snippets(*node.evidence, right, strong, f);
      ImGui::Unindent(style.IndentSpacing);
    }
  }
  ImGui::EndGroup();
  // Here the last item is the group just ended; another item submitted in between would change
  // this value.
  const float bottom = ImGui::GetItemRectMax().y + k_card_margin;
  ImGui::GetWindowDrawList()->AddRect(start, ImVec2(start.x + width, bottom),
                                      ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding);
  // Moves back to the outer left edge below the border. The empty item then registers the card's
  // full width and bottom with the layout.
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  ImGui::Dummy(ImVec2(width, 0));
}

void draw_flow_connector(Rgb strong, UiFrame& f) {
  constexpr std::string_view arrow = "\xE2\x86\x93";  // ↓
  ImFont* font = ImGui::GetFont();
  // Measured at the size it is drawn with, not at the current font size, or the arrow would be off
  // centre.
  const ImVec2 size =
      font->CalcTextSizeA(k_connector_size, FLT_MAX, 0.0f, arrow.data(), arrow.data() + arrow.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 pos(at.x + (width - size.x) * 0.5f, at.y);
  ImGui::GetWindowDrawList()->AddText(font, k_connector_size, pos, ImGui::GetColorU32(to_imvec(strong)),
                                      arrow.data(), arrow.data() + arrow.size());
  ImGui::Dummy(ImVec2(width, size.y));
  // Text put on the draw list bypasses the recording helpers, so its entry is added by hand.
  f.visible.entries.push_back(
      VisibleEntry{"text", std::string(arrow), pos.x, pos.y, pos.x + size.x, pos.y + size.y, false});
}

void draw_attack_flow(const std::vector<UiFlowNode>& flow, Rgb strong, UiFrame& f) {
  if (flow.empty()) {
    text(f, k_no_flow);
    return;
  }
  for (size_t i = 0; i < flow.size(); ++i) {
    draw_flow_node_card(flow[i], i, strong, f);
    // Connectors go only between cards: three nodes get two arrows, a single node none.
    if (i + 1 < flow.size()) {
      draw_flow_connector(strong, f);
    }
  }
}

void draw_attack_flow_body(const ViewerApp& app, const FlowLoader& load, UiFrame& f) {
  if (!app.attack_flow_item) {
    text(f, "No report selected.");
    return;
  }
  // Called on each frame in which the body is drawn, so the loader's cost is paid per frame. No
  // value and an empty list end in the same message.
  std::optional<std::vector<UiFlowNode>> flow = load(*app.attack_flow_item);
  if (!flow) {
    text(f, k_no_flow);
    return;
  }
  draw_attack_flow(*flow, strong_text_colour(app.palette), f);
}

}  // namespace

void draw_attack_flow_window(const ViewerApp& app, const FlowLoader& load, UiFrame& f) {
  if (!app.show_attack_flow) {
    return;
  }
  bool open = true;
  // Applies only when ImGui has no stored size for the window, so a size chosen by the user is
  // kept.
  ImGui::SetNextWindowSize(ImVec2(720, 620), ImGuiCond_FirstUseEver);
  // Collapsible like any window; a collapsed window draws (and reads) nothing.
  if (begin_window(f, "Attack Flow", &open)) {
    if (ImGui::BeginChild("attack_flow_scroll")) {
      draw_attack_flow_body(app, load, f);
    }
    // EndChild and End are due whatever their Begin calls returned, unlike EndTable, so they stand
    // outside the conditions.
    ImGui::EndChild();
  }
  ImGui::End();
  // `open` turns false when the close button is pressed. The window stays in the state until the
  // intent is handled.
  if (!open) {
    f.push(intent::CloseAttackFlow{});
  }
}

}  // namespace vt::viewer::ui
