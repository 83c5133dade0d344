#pragma once

#include "shared/db.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace vt::viewer {

// An opaque 8-bit colour.
struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A theme: its name (also the value stored in app_settings) and nine colours.
struct ThemePalette {
  std::string_view name;
  Rgb panel_bg;
  Rgb window_bg;
  Rgb widget_bg;
  Rgb text;
  Rgb accent;
  Rgb hover_bg;
  Rgb press_bg;
  Rgb border;
  Rgb error;
  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

ThemePalette theme_vorne_dark();
ThemePalette theme_vorne_ember();
ThemePalette theme_vorne_midnight();
ThemePalette theme_terminal_green();
ThemePalette theme_high_contrast();
ThemePalette theme_legacy_dark();
ThemePalette theme_federal_dark();

// The seven themes in menu order.
const std::array<ThemePalette, 7>& all_themes();

// The theme whose name equals `name` byte for byte; "Legacy Dark" for any other text.
ThemePalette theme_by_name(std::string_view name);

// The stored theme; "Legacy Dark" when there is none, it is unknown or the query fails.
ThemePalette load_saved_theme(db::Database& db);

// Stores the theme's name as the `theme` row of app_settings.
Result<void> save_theme_choice(db::Database& db, std::string_view name);

}  // namespace vt::viewer
