#pragma once

// Thin wrappers over the ImGui widgets the pages use. Each one draws, records what it drew
// (kind, label, rectangle) in the frame's visible list for the test hook, and draws outside
// text with TextUnformatted, never as a format string.

#include "viewer/core/intents.hpp"
#include "viewer/core/test_hook.hpp"
#include "viewer/core/themes.hpp"

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vt::viewer::ui {

// What one frame collects while the pages draw: the visible entries and the user's intents.
struct UiFrame {
  VisibleFrame visible;
  Intents intents;
  template <typename T>
  void push(T&& value) {
    intents.emplace_back(std::in_place_type<std::decay_t<T>>, std::forward<T>(value));
  }
};

// The label as drawn: symbols above U+FFFF, which 16-bit glyph ids cannot hold, become BMP
// symbols (the toolbar's chart, calendar and DNA signs).
std::string display_label(std::string_view label);

ImVec4 to_imvec(Rgb c, float alpha = 1.0f);

// Records the last drawn item under `label`.
void record(UiFrame& f, std::string_view kind, std::string_view label, bool selected = false);

bool button(UiFrame& f, std::string_view label);
bool selectable(UiFrame& f, std::string_view label, bool selected);
void text(UiFrame& f, std::string_view s);
void text_colored(UiFrame& f, Rgb colour, std::string_view s);
void heading(UiFrame& f, std::string_view s);
// A table cell's text, recorded as kind "cell".
void cell(UiFrame& f, std::string_view s);
// A strong (bold) label, recorded as kind "strong".
void strong(UiFrame& f, std::string_view s);
// A link: link colour, underlined while hovered, pointing hand; true when clicked. Recorded as
// kind "link".
bool link(UiFrame& f, std::string_view s);
// A single-line text field showing `value`, recorded as kind "field" under `name`. Returns the
// new text when the user changed it; `entered` is set when Enter ended the editing.
std::optional<std::string> text_field(UiFrame& f, std::string_view name, const std::string& value,
                                      std::string_view hint, bool* entered = nullptr);
void tooltip(std::string_view s);
// A tooltip recorded as kind "tooltip".
void tooltip(UiFrame& f, std::string_view s);

// The link colour of every theme.
inline constexpr Rgb k_link_colour{90, 170, 255};

// Begins a window and records its title; returns false when collapsed (End still needed).
bool begin_window(UiFrame& f, std::string_view title, bool* open, ImGuiWindowFlags flags = 0);

// A check box; the new value when it was clicked. Recorded as kind "checkbox" (selected when on).
std::optional<bool> checkbox(UiFrame& f, std::string_view label, bool value);

// A whole-number slider from `min` to `max`, recorded as kind "slider" under `name`.
struct SliderChange {
  std::optional<int> value;  // the new value, when the user moved it
  bool released = false;     // the user let go of it in this frame
};
SliderChange slider_int(UiFrame& f, std::string_view name, int value, int min, int max, float width);

// A multi-line text box the user cannot edit (but can select and copy from), as wide as the
// space, `rows` lines of `font` high. Recorded as kind "textbox" with the text.
void text_box(UiFrame& f, std::string_view name, const std::string& text, int rows, ImFont* font);

// A progress bar carrying `overlay`, one control row high. Recorded as kind "progress".
void progress_bar(UiFrame& f, float fraction, float width, const std::string& overlay);

// A collapsible section headed `label` whose open state ImGui keeps under `id`; closed the
// first time. Recorded as kind "section" (selected when open); true when open.
bool collapsing_section(UiFrame& f, std::string_view label, std::string_view id);

}  // namespace vt::viewer::ui
