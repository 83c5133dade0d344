#include "viewer/ui/widgets.hpp"

#include <imgui_stdlib.h>

#include <array>
#include <utility>

namespace vt::viewer::ui {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> k_bmp_stand_ins = {{
    {"\xF0\x9F\x93\x8A", "\xE2\x96\xA5"},  // chart -> square with vertical fill
    {"\xF0\x9F\x93\x85", "\xE2\x96\xA6"},  // calendar -> square with crossed fill
    {"\xF0\x9F\xA7\xAC", "\xE2\x9A\x97"},  // DNA -> alembic
    // The attack-flow phase icons.
    {"\xF0\x9F\x93\xA7", "\xE2\x9C\x89"},  // e-mail -> envelope
    {"\xF0\x9F\x93\xA6", "\xE2\x96\xA3"},  // package -> square in square
    {"\xF0\x9F\x8C\x90", "\xE2\x8A\x95"},  // globe -> circled plus
    {"\xF0\x9F\x94\x81", "\xE2\x86\xBB"},  // repeat -> clockwise arrow
    {"\xF0\x9F\x94\x91", "\xE2\x9A\xB7"},  // key -> chiron
    {"\xF0\x9F\x94\x8E", "\xE2\x9A\xB2"},  // magnifier -> neuter sign
    {"\xF0\x9F\x93\xA4", "\xE2\x87\xA7"},  // outbox -> upwards white arrow
    {"\xF0\x9F\x92\xA5", "\xE2\x9C\xB8"},  // collision -> eight-pointed star
}};

// ImGui takes a label's "##" tail as id only; the shown label keeps the original as its id so
// the widget's identity does not depend on the stand-in symbol.
std::string imgui_label(std::string_view label) {
  std::string shown = display_label(label);
  if (shown == label) {
    return std::string(label);
  }
  return shown + "##" + std::string(label);
}

}  // namespace

std::string display_label(std::string_view label) {
  std::string out(label);
  for (const auto& [from, to] : k_bmp_stand_ins) {
    for (size_t pos = out.find(from); pos != std::string::npos; pos = out.find(from, pos + to.size())) {
      out.replace(pos, from.size(), to);
    }
  }
  return out;
}

ImVec4 to_imvec(Rgb c, float alpha) {
  return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                static_cast<float>(c.b) / 255.0f, alpha);
}

void record(UiFrame& f, std::string_view kind, std::string_view label, bool selected) {
  ImVec2 a = ImGui::GetItemRectMin();
  ImVec2 b = ImGui::GetItemRectMax();
  f.visible.entries.push_back(
      VisibleEntry{std::string(kind), std::string(label), a.x, a.y, b.x, b.y, selected});
}

bool button(UiFrame& f, std::string_view label) {
  bool clicked = ImGui::Button(imgui_label(label).c_str());
  record(f, "button", label);
  return clicked;
}

bool selectable(UiFrame& f, std::string_view label, bool selected) {
  std::string shown = imgui_label(label);
  ImVec2 size = ImGui::CalcTextSize(display_label(label).c_str());
  bool clicked = ImGui::Selectable(shown.c_str(), selected, 0, size);
  record(f, "selectable", label, selected);
  return clicked;
}

void text(UiFrame& f, std::string_view s) {
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  record(f, "text", s);
}

void text_colored(UiFrame& f, Rgb colour, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec(colour));
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
  record(f, "text", s);
}

void heading(UiFrame& f, std::string_view s) {
  ImGui::PushFont(ImGui::GetIO().Fonts->Fonts.Size > 1 ? ImGui::GetIO().Fonts->Fonts[1] : nullptr);
  const std::string shown = display_label(s);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopFont();
  record(f, "heading", s);
}

void cell(UiFrame& f, std::string_view s) {
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  record(f, "cell", s);
}

void strong(UiFrame& f, std::string_view s) {
  ImGui::PushFont(ImGui::GetIO().Fonts->Fonts.Size > 2 ? ImGui::GetIO().Fonts->Fonts[2] : nullptr);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopFont();
  record(f, "strong", s);
}

bool link(UiFrame& f, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec(k_link_colour));
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1),
                                        ImGui::GetColorU32(to_imvec(k_link_colour)));
  }
  record(f, "link", s);
  return clicked;
}

std::optional<std::string> text_field(UiFrame& f, std::string_view name, const std::string& value,
                                      std::string_view hint, bool* entered) {
  std::string buffer = value;
  const std::string id = "##" + std::string(name);
  const std::string hint_text(hint);
  const bool enter =
      ImGui::InputTextWithHint(id.c_str(), hint_text.c_str(), &buffer, ImGuiInputTextFlags_EnterReturnsTrue);
  record(f, "field", name);
  if (entered != nullptr) {
    *entered = enter;
  }
  if (buffer != value) {
    return buffer;
  }
  return std::nullopt;
}

void tooltip(UiFrame& f, std::string_view s) {
  tooltip(s);
  f.visible.entries.push_back(VisibleEntry{"tooltip", std::string(s), 0, 0, 0, 0, false});
}

void tooltip(std::string_view s) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::EndTooltip();
}

bool begin_window(UiFrame& f, std::string_view title, bool* open, ImGuiWindowFlags flags) {
  std::string t(title);
  bool shown = ImGui::Begin(t.c_str(), open, flags);
  ImVec2 pos = ImGui::GetWindowPos();
  ImVec2 size = ImGui::GetWindowSize();
  f.visible.entries.push_back(VisibleEntry{"window", t, pos.x, pos.y, pos.x + size.x, pos.y + size.y, false});
  return shown;
}

std::optional<bool> checkbox(UiFrame& f, std::string_view label, bool value) {
  bool v = value;
  const bool clicked = ImGui::Checkbox(std::string(label).c_str(), &v);
  record(f, "checkbox", label, value);
  return clicked ? std::optional<bool>(v) : std::nullopt;
}

SliderChange slider_int(UiFrame& f, std::string_view name, int value, int min, int max, float width) {
  int v = value;
  ImGui::SetNextItemWidth(width);
  const std::string id = "##" + std::string(name);
  SliderChange change;
  if (ImGui::SliderInt(id.c_str(), &v, min, max, "%d", ImGuiSliderFlags_AlwaysClamp) && v != value) {
    change.value = v;
  }
  change.released = ImGui::IsItemDeactivated();
  record(f, "slider", name);
  return change;
}

void text_box(UiFrame& f, std::string_view name, const std::string& text, int rows, ImFont* font) {
  ImGui::PushFont(font);
  const ImVec2 size(
      -FLT_MIN, ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2);
  const std::string id = "##" + std::string(name);
  // Read only: ImGui never writes through the pointer.
  ImGui::InputTextMultiline(id.c_str(), const_cast<char*>(text.c_str()), text.size() + 1, size,
                            ImGuiInputTextFlags_ReadOnly);
  ImGui::PopFont();
  record(f, "textbox", text);
}

void progress_bar(UiFrame& f, float fraction, float width, const std::string& overlay) {
  ImGui::ProgressBar(fraction, ImVec2(width, ImGui::GetFrameHeight()), overlay.c_str());
  record(f, "progress", overlay);
}

bool collapsing_section(UiFrame& f, std::string_view label, std::string_view id) {
  const std::string full = std::string(label) + "###" + std::string(id);
  // An unframed header with its triangle; the caller indents the body.
  const bool open = ImGui::TreeNodeEx(full.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen);
  record(f, "section", label, open);
  return open;
}

}  // namespace vt::viewer::ui
