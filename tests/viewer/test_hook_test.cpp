/*
 * Checks the scripted driver that operates the viewer without a user. parse_hook_script turns text
 * into commands that remember their source line, and TestHook plays them: after a drawn frame it
 * gets the visible widgets and whether work is running, and returns a HookStep with the input or
 * action for what follows. A command may hold the script for several frames, so the tests call
 * after_frame in a strict sequence and the position of a call decides what it must return.
 * VisibleFrame supplies the lookup by label and the text dump.
 */
#include "viewer/core/test_hook.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt::viewer {
namespace {

TEST(HookScript, Parsing) {
  auto ok = parse_hook_script(
      "# comment\n\nclick \"↓ Ingest (yesterday)\"\n  type Search \"APT \\\"29\\\"\"  # trailing\nwait "
      "3\nquit\n");
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 4u);
  EXPECT_EQ((*ok)[0].line, 3);
  EXPECT_EQ((*ok)[0].args, (std::vector<std::string>{"↓ Ingest (yesterday)"}));
  EXPECT_EQ((*ok)[1].args, (std::vector<std::string>{"Search", "APT \"29\""}));

  struct Bad {
    std::string script;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {"jump 3\n", "line 1: unknown command \"jump\""},
      {"quit\nclick\n", "line 2: click takes 1 to 1 arguments"},
      {"click \"open\n", "line 1: unclosed quote"},
      {"wait soon\n", "line 1: wait needs a number"},
      {"wait-for f later\n", "line 1: wait-for needs a number of seconds"},
      {"wait-text Done soon\n", "line 1: wait-text needs a number of seconds"},
      {"key Return\n", "line 1: unknown key \"Return\""},
      {"wheel far\n", "line 1: wheel needs a number of notches and of frames"},
      {"wheel 3 -1\n", "line 1: wheel needs a number of notches and of frames"},
      {"click-row 42\n", "line 1: click-row takes 2 to 2 arguments"},
      {"clock 2026-12-31\n", "line 1: clock needs an RFC 3339 time"},
      {"open stats 1\n", "line 1: open takes summary, techniques or attack-flow and an item id"},
      {"open summary one\n", "line 1: open takes summary, techniques or attack-flow and an item id"},
      {"open summary\n", "line 1: open takes 2 to 2 arguments"},
  };
  for (const Bad& b : bad) {
    auto r = parse_hook_script(b.script);
    ASSERT_FALSE(r) << b.script;
    EXPECT_EQ(r.error().message(), b.message);
  }
}

TEST(HookScript, ClockFixesTheTimeFromThatFrameOn) {
  auto commands = parse_hook_script("clock 2026-12-31T10:00:00+02:00\nwait 1\n");
  ASSERT_TRUE(commands) << commands.error().message();
  TestHook hook(*commands);
  HookStep step = hook.after_frame(VisibleFrame{}, false);
  ASSERT_TRUE(step.clock);
  // 10:00 at offset +02:00 is 08:00 UTC, so the offset must be subtracted rather than dropped.
  EXPECT_EQ(*step.clock, std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} + std::chrono::hours{8});
  // The clock is handed over only in the step that runs the command; the frame spent on "wait 1"
  // carries none.
  EXPECT_FALSE(hook.after_frame(VisibleFrame{}, false).clock);
}

// Builds a frame with a single button. The four floats are the left, top, right and bottom edges,
// and the final false marks the entry as not selected.
VisibleFrame frame_with(const std::string& label, float x0, float y0, float x1, float y1) {
  VisibleFrame f;
  f.entries.push_back({"button", label, x0, y0, x1, y1, false});
  return f;
}

TEST(HookScript, ClickMovesPressesAndReleasesOverTheWidget) {
  auto commands = parse_hook_script("click Go\nscreenshot a.png\nquit\n");
  ASSERT_TRUE(commands);
  TestHook hook(*commands);
  const VisibleFrame frame = frame_with("Go", 10, 20, 30, 40);
  HookStep s1 = hook.after_frame(VisibleFrame{}, false);  // not drawn yet: wait
  EXPECT_FALSE(s1.pointer);
  HookStep s2 = hook.after_frame(frame, false);
  ASSERT_TRUE(s2.pointer);
  // The pointer goes to the middle of the box: (10 + 30) / 2 = 20 and (20 + 40) / 2 = 30. It moves
  // there one frame before the button goes down.
  EXPECT_EQ(*s2.pointer, std::make_pair(20.0f, 30.0f));
  EXPECT_FALSE(s2.pointer_down);
  HookStep s3 = hook.after_frame(frame, false);
  EXPECT_TRUE(s3.pointer_down);
  HookStep s4 = hook.after_frame(frame, false);
  EXPECT_FALSE(s4.pointer_down);
  HookStep s5 = hook.after_frame(frame, false);  // the frame that saw the release
  EXPECT_FALSE(s5.screenshot);                   // runs nothing further
  HookStep s6 = hook.after_frame(frame, false);
  EXPECT_EQ(s6.screenshot, std::optional<std::string>("a.png"));
  // A screenshot ends its frame, so quit has to wait for the next call.
  EXPECT_FALSE(s6.quit);
  HookStep s7 = hook.after_frame(frame, false);
  EXPECT_TRUE(s7.quit);
  EXPECT_TRUE(hook.done());
}

// "click-row 2 ☆" presses the star of the row showing 2, not the last star drawn; "key" holds
// the key for exactly one frame; "wheel" turns in each of its frames; "hover" lets one frame
// pass with the pointer on the widget.
TEST(HookScript, RowsKeysWheelAndHover) {
  auto commands = parse_hook_script("click-row 2 ☆\nkey Enter\nwheel 3 2\nhover Title\nquit\n");
  ASSERT_TRUE(commands) << commands.error().message();
  TestHook hook(*commands);
  VisibleFrame table;
  for (int row = 0; row < 3; ++row) {
    // Row tops are 100, 124 and 148. A number cell spans y + 4 to y + 18, inside its star's y to y
    // + 22, so the two match by vertical position although their edges differ.
    const float y = 100.0f + row * 24;
    table.entries.push_back({"cell", std::to_string(row + 1), 0, y + 4, 10, y + 18, false});
    table.entries.push_back({"button", "☆", 20, y, 40, y + 22, false});
  }
  table.entries.push_back({"strong", "Title", 50, 80, 90, 94, false});
  // Entries alternate cell, star, so index 3 is the star of the second row.
  ASSERT_EQ(table.find_in_row("2", "☆"), &table.entries[3]);
  EXPECT_EQ(table.find_in_row("9", "☆"), nullptr);
  // "Title" spans 80 to 94 and the cell showing 2 spans 128 to 142. They share no height, so the
  // title is not in that row.
  EXPECT_EQ(table.find_in_row("2", "Title"), nullptr);

  HookStep s = hook.after_frame(table, false);
  ASSERT_TRUE(s.pointer);
  // The second star spans 20 to 40 across and 124 to 146 down, which puts its middle at (30, 135).
  EXPECT_EQ(*s.pointer, std::make_pair(30.0f, 135.0f));
  EXPECT_TRUE(hook.after_frame(table, false).pointer_down);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(hook.after_frame(table, false).pointer_down);  // released, then the frame that saw it
  }
  HookStep down = hook.after_frame(table, false);
  EXPECT_EQ(down.key, std::optional<std::string>("Enter"));
  HookStep up = hook.after_frame(table, false);
  EXPECT_FALSE(up.key);
  // Letting go of the key takes a frame of its own, and the wheel starts only in the one after.
  EXPECT_EQ(up.wheel, 0.0f);
  // Three notches for two frames means -3 in both frames, not 3 shared between them; a positive
  // count in the script comes out negative.
  EXPECT_EQ(hook.after_frame(table, false).wheel, -3.0f);
  EXPECT_EQ(hook.after_frame(table, false).wheel, -3.0f);
  EXPECT_EQ(hook.after_frame(table, false).wheel, 0.0f);
  HookStep moved = hook.after_frame(table, false);
  // Middle of the title: (50 + 90) / 2 = 70 and (80 + 94) / 2 = 87.
  EXPECT_EQ(*moved.pointer, std::make_pair(70.0f, 87.0f));
  EXPECT_FALSE(moved.quit);
  EXPECT_FALSE(hook.after_frame(table, false).quit);  // the hovered frame was drawn
  EXPECT_TRUE(hook.after_frame(table, false).quit);
}

TEST(HookScript, WaitsAndTimeOuts) {
  auto commands = parse_hook_script("wait-idle 1\nclick Missing\n");
  ASSERT_TRUE(commands);
  TestHook hook(*commands);
  // Passing the time in lets the test jump past a time-out without sleeping.
  auto t0 = TestHook::Clock::now();
  EXPECT_FALSE(hook.after_frame({}, true, t0).failure);
  // The one-second limit runs from the first frame the command saw, t0, so two seconds later it
  // has expired while work is still reported.
  HookStep late = hook.after_frame({}, true, t0 + std::chrono::seconds(2));
  ASSERT_TRUE(late.failure);
  EXPECT_EQ(*late.failure, "line 1: work still running at the time-out");

  TestHook idle(*commands);
  EXPECT_FALSE(idle.after_frame({}, false, t0).failure);  // idle: on to the click
  EXPECT_FALSE(idle.after_frame({}, false, t0).failure);
  HookStep missing = idle.after_frame({}, false, t0 + std::chrono::seconds(11));
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(*missing.failure, "line 2: no widget labelled \"Missing\" was drawn");
}

TEST(HookScript, SignalAndWaitForFiles) {
  test::TempDir dir;
  const std::string ready = dir.file("ready").string();
  const std::string go = dir.file("go").string();
  auto commands = parse_hook_script("signal " + ready + "\nwait-for " + go + "\nquit\n");
  ASSERT_TRUE(commands);
  TestHook hook(*commands);
  // The first frame writes the signal file and then stays at wait-for, since "go" does not exist
  // yet.
  EXPECT_FALSE(hook.after_frame({}, false).quit);
  EXPECT_TRUE(std::filesystem::exists(ready));
  EXPECT_FALSE(hook.after_frame({}, false).quit);
  dir.write("go", "");
  // An empty file is enough, because only its existence counts. The same frame that finds it goes
  // on to quit.
  EXPECT_TRUE(hook.after_frame({}, false).quit);
}

TEST(VisibleFrame, DumpAndFind) {
  VisibleFrame f;
  f.entries.push_back({"selectable", "Items", 0, 0, 1, 1, true});
  f.entries.push_back({"cell", "42", 0, 0, 1, 1, false});
  f.entries.push_back({"button", "42", 5, 5, 6, 6, false});
  f.entries.push_back({"text", "Ingest failed: x\nstderr: y", 0, 0, 1, 1, false});
  // Fields are separated by tabs and "selected" is added only when set. The line break inside the
  // last label is written as \n, which keeps one entry on one line.
  EXPECT_EQ(f.dump(),
            "selectable\tItems\tselected\ncell\t42\nbutton\t42\ntext\tIngest failed: x\\nstderr: y\n");
  ASSERT_NE(f.find("42"), nullptr);
  // The cell and the button share the label 42. The lookup must give the button, although the cell
  // was drawn first.
  EXPECT_EQ(f.find("42")->kind, "button");
  EXPECT_EQ(f.find("Nope"), nullptr);
}

}  // namespace
}  // namespace vt::viewer

namespace vt::viewer {
namespace {

// An opened window starts its work after the frame, so nothing further runs in that frame: a
// following wait-idle sees the work.
TEST(HookScript, OpenEndsTheFrame) {
  auto commands = parse_hook_script("open attack-flow -3\nwait-idle\nquit\n");
  ASSERT_TRUE(commands) << commands.error().message();
  TestHook hook(*commands);
  HookStep first = hook.after_frame(VisibleFrame{}, false);
  ASSERT_TRUE(first.open_window);
  // A negative id is accepted and keeps its sign.
  EXPECT_EQ(*first.open_window, std::make_pair(std::string("attack-flow"), int64_t{-3}));
  EXPECT_FALSE(first.quit);
  EXPECT_FALSE(hook.after_frame(VisibleFrame{}, true).quit);  // the work runs
  // Once no work is reported, wait-idle finishes and quit runs in the same frame.
  EXPECT_TRUE(hook.after_frame(VisibleFrame{}, false).quit);
}

}  // namespace
}  // namespace vt::viewer
