#include "viewer/ui/item_windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace vt::viewer::ui {
namespace {

constexpr float k_summary_line_height = 22.0f;
constexpr int k_summary_min_rows = 18;

struct TextLine {
  const char* begin;
  const char* end;
};

// The summary's lines at `wrap_width`: a new line at every line feed, words wrapped, blanks
// at a wrap point dropped.
std::vector<TextLine> layout_summary_text(const std::string& text, ImFont* font, float wrap_width) {
  std::vector<TextLine> lines;
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (true) {
    const char* para_end = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (para_end == nullptr) {
      para_end = end;
    }
    const char* s = p;
    if (s == para_end) {
      lines.push_back({s, s});  // an empty line
    }
    while (s < para_end) {
      const char* wrap = font->CalcWordWrapPositionA(1.0f, s, para_end, wrap_width);
      if (wrap <= s) {
        wrap = s + 1;  // not even one character fits: take one anyway
        while (wrap < para_end && (static_cast<unsigned char>(*wrap) & 0xC0) == 0x80) {
          ++wrap;
        }
      }
      lines.push_back({s, wrap});
      s = wrap;
      while (s < para_end && (*s == ' ' || *s == '\t')) {
        ++s;
      }
    }
    if (para_end == end) {
      break;
    }
    p = para_end + 1;
  }
  return lines;
}

// The text box: its usual frame, at least 18 rows of 22 points, the text wrapped inside. Not
// interactive: "Copy" is the way to take the text.
void draw_summary_text(const std::string& text, float width, UiFrame& f) {
  ImFont* font = ImGui::GetFont();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float inner = width - style.FramePadding.x * 2;
  const std::vector<TextLine> lines = layout_summary_text(text, font, inner);
  const int rows = std::max(k_summary_min_rows, static_cast<int>(lines.size()));
  const ImVec2 size(width, static_cast<float>(rows) * k_summary_line_height + style.FramePadding.y * 2);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg),
                    style.FrameRounding);
  if (style.FrameBorderSize > 0) {
    dl->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(ImGuiCol_Border),
                style.FrameRounding);
  }
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const float lead = (k_summary_line_height - font->FontSize) * 0.5f;
  float y = at.y + style.FramePadding.y + lead;
  const ImVec4 clip(at.x, at.y, at.x + size.x, at.y + size.y);
  for (const TextLine& line : lines) {
    dl->AddText(font, font->FontSize, ImVec2(at.x + style.FramePadding.x, y), colour, line.begin, line.end,
                0.0f, &clip);
    y += k_summary_line_height;
  }
  ImGui::Dummy(size);
  record(f, "textbox", text);
}

// True when "Close" was clicked.
bool draw_summary_body(const ViewerApp& app, UiFrame& f) {
  if (app.summary_item) {
    ImGui::AlignTextToFramePadding();
    text(f, fmt::format("Item ID: {}", *app.summary_item));
    ImGui::SameLine();
  }
  if (button(f, "Regenerate")) {
    f.push(intent::RegenerateSummary{});
  }
  ImGui::SameLine();
  if (button(f, "Copy")) {
    f.push(intent::CopyText{app.summary_text});
  }
  spaced_separator();
  if (app.summary_running) {
    text_colored(f, app.palette.text, "Generating summary\xE2\x80\xA6");
    spinner(ImGui::GetFrameHeight());
  }
  if (app.summary_error) {
    ImGui::PushTextWrapPos(0.0f);
    text_colored(f, app.palette.error, *app.summary_error);
    ImGui::PopTextWrapPos();
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  if (ImGui::BeginChild("summary_scroll", ImVec2(0, -footer_height()))) {
    // A frame without fill or border: 10 points of margin at the sides, 8 above and below.
    ImGui::Dummy(ImVec2(0, 8 - style.ItemSpacing.y));
    ImGui::Indent(10);
    draw_summary_text(app.summary_text, ImGui::GetContentRegionAvail().x - 10, f);
    ImGui::Unindent(10);
    ImGui::Dummy(ImVec2(0, 8 - style.ItemSpacing.y));
  }
  ImGui::EndChild();
  spaced_separator();
  return button(f, "Close");
}

}  // namespace

void draw_summary_window(const ViewerApp& app, UiFrame& f) {
  if (!app.show_summary) {
    return;
  }
  closable_window(
      f, "Item Summary", ImVec2(700, 420), [&] { return draw_summary_body(app, f); }, intent::CloseSummary{});
}

}  // namespace vt::viewer::ui
