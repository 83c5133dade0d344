#include "viewer/ui/text_styles.hpp"

#include <imgui_internal.h>

namespace vt::viewer::ui {
namespace {

ImFont* font_at(int index) {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  return atlas->Fonts.Size > index ? atlas->Fonts[index] : nullptr;
}

void unformatted(std::string_view s) {
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

// The text colour faded halfway toward the window fill.
ImVec4 weak_colour() {
  const ImVec4 t = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  return ImVec4((t.x + bg.x) * 0.5f, (t.y + bg.y) * 0.5f, (t.z + bg.z) * 0.5f, t.w);
}

}  // namespace

ImFont* heading_font() {
  return font_at(1);
}

ImFont* strong_font() {
  return font_at(2);
}

ImFont* monospace_font() {
  return font_at(3);
}

void weak_text(UiFrame& f, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
  unformatted(s);
  ImGui::PopStyleColor();
  record(f, "weak", s);
}

void chip(UiFrame& f, std::string_view s) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
  ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y),
                                            ImGui::GetColorU32(ImGuiCol_TableRowBgAlt), 2.0f);
  unformatted(s);
  record(f, "chip", s);
}

void wrapped_text(UiFrame& f, std::string_view s) {
  // Inside a group frame the frame's wrap position holds; elsewhere the line wraps at the edge.
  const bool unset = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
  if (unset) {
    ImGui::PushTextWrapPos(0.0f);
  }
  unformatted(s);
  if (unset) {
    ImGui::PopTextWrapPos();
  }
  record(f, "text", s);
}

GroupFrame::GroupFrame(float width) : m_start(ImGui::GetCursorScreenPos()), m_width(width) {
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(m_start.x + k_margin, m_start.y + k_margin));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * k_margin);
}

GroupFrame::~GroupFrame() {
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 end(m_start.x + m_width, ImGui::GetItemRectMax().y + k_margin);
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::GetWindowDrawList()->AddRect(m_start, end, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding,
                                      0, 1.0f);
  ImGui::SetCursorScreenPos(m_start);
  ImGui::Dummy(ImVec2(m_width, end.y - m_start.y));
  ImGui::EndGroup();
}

void separator_to(float right) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(right, p.y), ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(0, 1));
}

void WrapRow::next(float width) {
  if (!m_first) {
    const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (x + width <= m_right) {
      ImGui::SameLine();
    }
  }
  m_first = false;
}

}  // namespace vt::viewer::ui
