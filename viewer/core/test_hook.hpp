#pragma once

// The test hook: a small script, named by VORNE_TI_UI_SCRIPT at start, that drives the real
// viewer by widget labels instead of pixel coordinates. One command per line, arguments split
// at blanks, "double quotes" around an argument with blanks (\" and \\ inside), # comments:
//
//   click LABEL            move the pointer onto the widget drawn with LABEL, press, release
//   click-row ROW LABEL    the same for the widget LABEL in the table row that shows ROW (the
//                          entries overlap vertically), e.g. click-row 42 ☆
//   type LABEL TEXT        click the field, then type TEXT into it
//   key NAME               press and release a key (Enter)
//   hover LABEL            move the pointer onto the widget and let one frame pass
//   wheel N [FRAMES]       turn the mouse wheel N notches down (up when negative) at the pointer,
//                          in each of FRAMES frames (default 1)
//   wait N                 let N frames pass
//   wait-idle [SECONDS]    until no worker is open (default 60 s)
//   wait-for FILE [SEC]    until FILE exists (default 60 s)
//   wait-text LABEL [SEC]  until an entry with LABEL is drawn (default 60 s)
//   signal FILE            create FILE holding the viewer's process id (tells a test it got here)
//   screenshot FILE        write this frame as PNG
//   dump-visible FILE      write what this frame drew: one "kind<TAB>label" line per entry, a line
//                          break inside a label written as \n
//   frame-log FILE         from now on, one line per frame: its time in milliseconds (input,
//                          drawing, rendering, swap), 1 while a worker is open, else 0, and
//                          the milliseconds from process start to the frame's end
//   first-frame FILE       write "first_frame_ms N": process start to the first frame shown
//   clock TIME             from now on the viewer's clock stands at TIME (RFC 3339): the
//                          weekly report's dates, export stamps and file names
//   open WINDOW ID         open an item's window as its button in the items table does:
//                          summary, techniques or attack-flow, for item ID
//   quit                   close the window as the user would
//
// A command that cannot finish (no such widget after 10 s, a time-out) ends the viewer with
// status 3 and "test hook: line N: ..." on standard error.

#include "shared/result.hpp"
#include "shared/time.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::viewer {

// One thing a page drew this frame: a window, button, menu, selectable, text or table cell.
struct VisibleEntry {
  std::string kind;
  std::string label;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool selected = false;
};

struct VisibleFrame {
  std::vector<VisibleEntry> entries;
  // The last entry drawn with this label, if any.
  const VisibleEntry* find(std::string_view label) const;
  // The last entry drawn with `label` on the same row as the entry labelled `row`.
  const VisibleEntry* find_in_row(std::string_view row, std::string_view label) const;
  // One "kind\tlabel" line per entry ("kind\tlabel\tselected" for a selected one).
  std::string dump() const;
};

struct HookCommand {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

// Reads a script; the error names the line and what is wrong with it.
Result<std::vector<HookCommand>> parse_hook_script(std::string_view text);

// What the hook asks of the window layer for the coming frame and for the one just drawn.
struct HookStep {
  std::optional<std::pair<float, float>> pointer;  // where the pointer is, when the hook drives it
  bool pointer_down = false;
  std::string typed;                       // characters to type in the coming frame
  std::optional<std::string> key;          // key held down in the coming frame
  float wheel = 0;                         // wheel turn in the coming frame (ImGui's sign: up > 0)
  std::optional<std::string> screenshot;   // write the frame just drawn here
  std::optional<std::string> dump;         // write the visible entries here
  std::optional<std::string> frame_log;    // start the frame log here
  std::optional<std::string> first_frame;  // write the first-frame time here
  std::optional<Timestamp> clock;          // fix the viewer's clock at this time
  // An item window to open after this frame: its name (item_window_intent) and the item id.
  std::optional<std::pair<std::string, int64_t>> open_window;
  bool quit = false;
  std::optional<std::string> failure;  // end with status 3 and this message
};

class TestHook {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TestHook(std::vector<HookCommand> commands) : m_commands(std::move(commands)) {}

  // Called once after each frame is drawn, with what it drew and whether a worker is open.
  HookStep after_frame(const VisibleFrame& frame, bool work_in_flight, Clock::time_point now = Clock::now());

  bool done() const { return m_next >= m_commands.size(); }

  // The key names that "key" takes.
  static bool known_key(std::string_view name);

 private:
  HookStep run_current(const VisibleFrame& frame, bool work_in_flight, Clock::time_point now, bool& advance);
  std::vector<HookCommand> m_commands;
  size_t m_next = 0;
  // Progress of the current command.
  int m_phase = 0;
  int m_frames = 0;
  std::optional<Clock::time_point> m_started;
  std::pair<float, float> m_target{0, 0};
  std::optional<std::pair<float, float>> m_pointer;
};

}  // namespace vt::viewer
