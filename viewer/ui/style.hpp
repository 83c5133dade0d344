#pragma once

#include "viewer/core/themes.hpp"

#include <imgui.h>

namespace vt::viewer::ui {

// The base dark style: ImGui's dark colours with neutral grey buttons, item spacing 6 x 8.
ImGuiStyle base_dark_style();

// The frame's style: a fresh copy of the base with the palette laid over it. "Legacy Dark"
// sets only the panel and window fills and the window border.
ImGuiStyle themed_style(const ImGuiStyle& base, const ThemePalette& palette);

// Installs `themed_style` in the current context; called at the start of every frame.
void apply_theme_palette(const ThemePalette& palette, const ImGuiStyle& base);

}  // namespace vt::viewer::ui
