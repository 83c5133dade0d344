#pragma once

// Text styles and small layout pieces of the report, actor and update pages: weak (dimmed)
// labels, monospace, chips on the faint background, framed groups and rows that wrap. Each
// records what it drew for the test hook under its own kind.

#include "viewer/ui/widgets.hpp"

#include <imgui.h>

#include <string_view>

namespace vt::viewer::ui {

// The fonts of headings and of strong labels, and the monospace font; the body font when missing.
ImFont* heading_font();
ImFont* strong_font();
ImFont* monospace_font();

// A label in the theme's dimmed text colour, recorded as kind "weak".
void weak_text(UiFrame& f, std::string_view s);
// A label on the faint background, recorded as kind "chip".
void chip(UiFrame& f, std::string_view s);
// A label that wraps at the end of the available width, recorded as kind "text".
void wrapped_text(UiFrame& f, std::string_view s);

// A box with the corner radius and thin border of non-interactive widgets, 6 points of margin
// inside, no fill, `width` wide and as tall as what is drawn in it.
class GroupFrame {
 public:
  explicit GroupFrame(float width);
  ~GroupFrame();
  GroupFrame(const GroupFrame&) = delete;
  GroupFrame& operator=(const GroupFrame&) = delete;
  // The right edge of the content, in screen coordinates.
  float content_right() const { return m_start.x + m_width - k_margin; }

  static constexpr float k_margin = 6.0f;

 private:
  ImVec2 m_start;
  float m_width;
};

// A separator line from the cursor to `right` (inside a group frame: its content's right edge).
void separator_to(float right);

// A row of items that goes on to the next line when the next item would pass `right`.
class WrapRow {
 public:
  explicit WrapRow(float right) : m_right(right) {}
  // Call before drawing an item of this width.
  void next(float width);

 private:
  float m_right;
  bool m_first = true;
};

}  // namespace vt::viewer::ui
