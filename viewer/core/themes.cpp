/*
 * Defines the colour themes and keeps the user's choice as a name in the settings table. Only the
 * name is stored; loading looks it up among the built-in palettes, and each way that can fail ends
 * in Legacy Dark, so callers get a usable palette without handling errors. Saving, in contrast,
 * reports its error.
 */
#include "viewer/core/themes.hpp"

#include "viewer/core/strict_columns.hpp"

namespace vt::viewer {
namespace {

constexpr std::string_view k_select_theme = "SELECT value FROM app_settings WHERE key = ?1";
// Inserts the first time and overwrites afterwards, so one row per key remains. ON CONFLICT(key)
// needs a unique or primary key on that column.
constexpr std::string_view k_save_theme =
    "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace

// The colours go by position, in the field order of `ThemePalette`: three backgrounds, text,
// accent, hover, press, border, error. They share one type, so a swapped pair still compiles.
ThemePalette theme_vorne_dark() {
  return {"Vorne Dark",  {24, 24, 24},  {28, 28, 28},  {32, 32, 32}, {230, 230, 230},
          {229, 66, 28}, {240, 90, 45}, {200, 50, 18}, {60, 60, 60}, {220, 80, 80}};
}
ThemePalette theme_vorne_ember() {
  return {"Vorne Ember",  {30, 24, 20},   {36, 28, 24},  {42, 32, 28}, {235, 230, 220},
          {255, 110, 45}, {255, 135, 75}, {220, 90, 35}, {70, 50, 40}, {235, 95, 80}};
}
ThemePalette theme_vorne_midnight() {
  return {"Vorne Midnight", {18, 24, 32},    {22, 30, 40},   {26, 36, 48}, {225, 230, 235},
          {90, 160, 255},   {120, 185, 255}, {70, 130, 220}, {55, 70, 90}, {235, 90, 90}};
}
ThemePalette theme_terminal_green() {
  return {"Terminal Green", {12, 18, 12},    {16, 24, 16},   {20, 30, 20}, {170, 255, 170},
          {90, 255, 140},   {130, 255, 170}, {60, 210, 110}, {40, 70, 40}, {220, 90, 90}};
}
ThemePalette theme_high_contrast() {
  return {"High Contrast", {10, 10, 10},   {20, 20, 20}, {25, 25, 25},    {255, 255, 255},
          {255, 120, 0},   {255, 160, 50}, {220, 90, 0}, {120, 120, 120}, {255, 90, 90}};
}
ThemePalette theme_legacy_dark() {
  return {"Legacy Dark", {24, 24, 24},    {24, 24, 24}, {24, 24, 24}, {220, 220, 220},
          {96, 96, 96},  {110, 110, 110}, {80, 80, 80}, {60, 60, 60}, {220, 66, 66}};
}
ThemePalette theme_federal_dark() {
  return {"Federal Dark", {12, 18, 32},  {18, 26, 46},  {18, 29, 52},  {245, 247, 250},
          {178, 34, 52},  {215, 48, 66}, {130, 24, 38}, {70, 72, 125}, {235, 75, 90}};
}

// Built once, on the first call, and shared by reference from then on. The array's size is part of
// the type, so another theme means changing the count here and in the header.
const std::array<ThemePalette, 7>& all_themes() {
  static const std::array<ThemePalette, 7> themes = {
      theme_vorne_dark(),    theme_vorne_ember(), theme_vorne_midnight(), theme_terminal_green(),
      theme_high_contrast(), theme_legacy_dark(), theme_federal_dark()};
  return themes;
}

ThemePalette theme_by_name(std::string_view name) {
  for (const ThemePalette& theme : all_themes()) {
    if (theme.name == name) {
      return theme;
    }
  }
  return theme_legacy_dark();
}

ThemePalette load_saved_theme(db::Database& db) {
  auto st = db.prepare(k_select_theme);
  if (!st) {
    return theme_legacy_dark();
  }
  st->bind(1, "theme");
  auto row = st->step();
  // Covers both a failed query and a table without the row.
  if (!row || !*row) {
    return theme_legacy_dark();
  }
  auto name = text_column(*st, 0);
  return name ? theme_by_name(*name) : theme_legacy_dark();
}

// The name isn't checked against the list; an unknown one is stored and later loads as Legacy
// Dark.
Result<void> save_theme_choice(db::Database& db, std::string_view name) {
  db::Statement st = TRY(db.prepare(k_save_theme));
  st.bind(1, "theme").bind(2, name);
  return st.run();
}

}  // namespace vt::viewer
