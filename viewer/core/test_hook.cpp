/*
 * Turns a script into a list of commands and plays them against the frames the viewer draws.
 * `parse_hook_script` checks each command's arguments once, and `run_current` relies on that when
 * it unpacks numbers, times and ids without testing them. After each frame `after_frame` feeds the
 * current command to `run_current`, merges the requests it returns into one `HookStep`, and moves
 * on when the command reports that it has finished. A command lasting several frames keeps its
 * place in `m_phase`, `m_frames` and `m_started`, which are cleared before the next one starts.
 */
#include "viewer/core/test_hook.hpp"

#include "engine/net/dates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace vt::viewer {
namespace {

// Counted from the command's first look at a frame, so a widget may turn up some frames later.
constexpr auto k_find_timeout = std::chrono::seconds(10);

// Smallest and largest number of arguments, both inclusive and not counting the verb.
struct Arity {
  std::string_view verb;
  size_t min;
  size_t max;
};

// A new verb needs an entry here and a branch in `run_current`; with the entry alone it would
// parse, then finish at once without doing anything.
constexpr Arity k_verbs[] = {
    {"click", 1, 1},        {"type", 2, 2},      {"wait", 1, 1},        {"wait-idle", 0, 1},
    {"wait-for", 1, 2},     {"wait-text", 1, 2}, {"signal", 1, 1},      {"screenshot", 1, 1},
    {"dump-visible", 1, 1}, {"frame-log", 1, 1}, {"first-frame", 1, 1}, {"quit", 0, 0},
    {"click-row", 2, 2},    {"key", 1, 1},       {"hover", 1, 1},       {"wheel", 1, 2},
    {"clock", 1, 1},        {"open", 2, 2},
};

constexpr std::string_view k_keys[] = {"Enter"};

constexpr std::string_view k_item_windows[] = {"summary", "techniques", "attack-flow"};

// The whole string must be a decimal integer that fits 64 bits: "42" and "-1" pass, while "42x",
// "+42" and "" give none.
std::optional<int64_t> item_id(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) {
    return std::nullopt;
  }
  return v;
}

// Quotes and # have their meaning only where a word starts: `a#b` is one word, and `"a"b` gives
// the two words a and b. A quoted empty string counts as an argument. The carriage return is a
// blank, so scripts with CRLF line ends work.
Result<std::vector<std::string>> split_words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') {
      break;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character as it is, whichever it is, so `\n` gives the letter
        // n and not a line break.
        if (c == '\\' && i < line.size()) {
          c = line[i++];
        }
        word += c;
      }
      if (!closed) {
        return Error("unclosed quote");
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<double> signed_number(const std::string& s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) {
    return std::nullopt;
  }
  return v;
}

// Used for counts and durations, where a negative value has no meaning; NaN fails the comparison
// and is refused as well.
std::optional<double> number(const std::string& s) {
  auto v = signed_number(s);
  return v && *v >= 0 ? v : std::nullopt;
}

// The comparisons are strict, so rows that merely touch stay apart: for 0 to 20 and 20 to 40, 20 <
// 20 is false.
bool overlaps_vertically(const VisibleEntry& a, const VisibleEntry& b) {
  return a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

// Searches backwards, so of several entries with the same label the one drawn last wins. The
// pointer leads into `entries` and holds only as long as that vector is unchanged.
const VisibleEntry* VisibleFrame::find(std::string_view label) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->label == label) {
      return &*it;
    }
  }
  return nullptr;
}

// The anchor itself is skipped, so when `row` and `label` are equal, another entry of that row
// must match.
const VisibleEntry* VisibleFrame::find_in_row(std::string_view row, std::string_view label) const {
  const VisibleEntry* anchor = find(row);
  if (anchor == nullptr) {
    return nullptr;
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->label == label && &*it != anchor && overlaps_vertically(*it, *anchor)) {
      return &*it;
    }
  }
  return nullptr;
}

bool TestHook::known_key(std::string_view name) {
  return std::find(std::begin(k_keys), std::end(k_keys), name) != std::end(k_keys);
}

std::string VisibleFrame::dump() const {
  std::string out;
  for (const VisibleEntry& e : entries) {
    out += e.kind;
    out += '\t';
    for (char c : e.label) {
      if (c == '\n') {
        out += "\\n";
      } else {
        out += c;
      }
    }
    if (e.selected) {
      out += "\tselected";
    }
    out += '\n';
  }
  return out;
}

// Stops at the first bad line and then returns no commands at all. Line numbers count blank and
// comment lines too, so they match the script as an editor shows it.
Result<std::vector<HookCommand>> parse_hook_script(std::string_view text) {
  std::vector<HookCommand> commands;
  int line_no = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    // For a last line without a line break this puts `pos` one past the size, which ends the loop.
    pos = end + 1;
    ++line_no;
    auto words = split_words(line);
    if (!words) {
      return Error(fmt::format("line {}: {}", line_no, words.error().message()));
    }
    if (words->empty()) {
      continue;
    }
    HookCommand cmd{line_no, (*words)[0], {words->begin() + 1, words->end()}};
    const Arity* arity = nullptr;
    for (const Arity& a : k_verbs) {
      if (a.verb == cmd.verb) {
        arity = &a;
      }
    }
    if (arity == nullptr) {
      return Error(fmt::format("line {}: unknown command \"{}\"", line_no, cmd.verb));
    }
    if (cmd.args.size() < arity->min || cmd.args.size() > arity->max) {
      return Error(
          fmt::format("line {}: {} takes {} to {} arguments", line_no, cmd.verb, arity->min, arity->max));
    }
    // These checks are what lets `run_current` dereference the parsed values; a verb that takes a
    // number needs its check here.
    if ((cmd.verb == "wait" || ((cmd.verb == "wait-idle" && !cmd.args.empty()))) &&
        !number(cmd.args.back())) {
      return Error(fmt::format("line {}: {} needs a number", line_no, cmd.verb));
    }
    if ((cmd.verb == "wait-for" || cmd.verb == "wait-text") && cmd.args.size() == 2 && !number(cmd.args[1])) {
      return Error(fmt::format("line {}: {} needs a number of seconds", line_no, cmd.verb));
    }
    if (cmd.verb == "key" && !TestHook::known_key(cmd.args[0])) {
      return Error(fmt::format("line {}: unknown key \"{}\"", line_no, cmd.args[0]));
    }
    if (cmd.verb == "wheel" &&
        (!signed_number(cmd.args[0]) || (cmd.args.size() == 2 && !number(cmd.args[1])))) {
      return Error(fmt::format("line {}: wheel needs a number of notches and of frames", line_no));
    }
    if (cmd.verb == "clock" && !net::parse_rfc3339(cmd.args[0])) {
      return Error(fmt::format("line {}: clock needs an RFC 3339 time", line_no));
    }
    if (cmd.verb == "open" && (std::find(std::begin(k_item_windows), std::end(k_item_windows), cmd.args[0]) ==
                                   std::end(k_item_windows) ||
                               !item_id(cmd.args[1]))) {
      return Error(
          fmt::format("line {}: open takes summary, techniques or attack-flow and an item id", line_no));
    }
    commands.push_back(std::move(cmd));
  }
  return commands;
}

// Does nothing but repeat the pointer position once the script is done. Otherwise it loops over
// commands: "clock" followed by "dump-visible" both finish after the same frame, while "click"
// leaves the loop and is resumed at the next call.
HookStep TestHook::after_frame(const VisibleFrame& frame, bool work_in_flight, Clock::time_point now) {
  HookStep step;
  // Commands that finish at once run in the same frame, up to one that needs frames.
  while (!done()) {
    bool advance = false;
    HookStep s = run_current(frame, work_in_flight, now, advance);
    if (s.failure) {
      s.failure = fmt::format("line {}: {}", m_commands[m_next].line, *s.failure);
      return s;
    }
    // Overwrites only when the newer command set the field, so requests of earlier commands in
    // this frame survive. Typed text and wheel turns are added up instead.
    auto take = [](auto& into, auto& from) {
      if (from) {
        into = std::move(from);
      }
    };
    take(step.screenshot, s.screenshot);
    take(step.dump, s.dump);
    take(step.frame_log, s.frame_log);
    take(step.first_frame, s.first_frame);
    take(step.clock, s.clock);
    take(step.open_window, s.open_window);
    step.typed += s.typed;
    take(step.key, s.key);
    step.wheel += s.wheel;
    step.pointer_down = s.pointer_down;
    step.quit = s.quit;
    if (!advance) {
      break;
    }
    // Must be read before the resets below, which erase the evidence that the command spanned
    // frames.
    const bool took_frames = m_phase > 0 || m_frames > 0;
    ++m_next;
    m_phase = 0;
    m_frames = 0;
    m_started.reset();
    // A capture belongs to the frame just drawn, a click's release must happen where it pressed,
    // and an opened window starts its work after this frame (a following wait-idle must see it):
    // run nothing further in this frame.
    if (step.screenshot || step.quit || step.open_window || took_frames) {
      break;
    }
  }
  // The pointer stays where the last command put it and is reported again after each frame, so a
  // later "wheel" acts there.
  step.pointer = m_pointer;
  return step;
}

// Performs one frame's share of the current command. `advance` starts false and is set only when
// the command is finished; a return without it means the same command is called again after the
// next frame.
HookStep TestHook::run_current(const VisibleFrame& frame, bool work_in_flight, Clock::time_point now,
                               bool& advance) {
  const HookCommand& cmd = m_commands[m_next];
  HookStep step;
  if (!m_started) {
    m_started = now;
  }
  const auto elapsed = now - *m_started;
  // Reads the optional seconds argument at `index`, or takes `fallback` when the script leaves it
  // out.
  auto timeout_of = [&](size_t index, double fallback) {
    double seconds = cmd.args.size() > index ? number(cmd.args[index]).value_or(fallback) : fallback;
    return std::chrono::duration<double>(seconds);
  };
  if (cmd.verb == "click" || cmd.verb == "type" || cmd.verb == "click-row" || cmd.verb == "hover") {
    // The widget is looked up once, and its position is then kept for the press and release. A
    // click spans four calls: move, press, release, finish.
    if (m_phase == 0) {
      const bool in_row = cmd.verb == "click-row";
      const VisibleEntry* e = in_row ? frame.find_in_row(cmd.args[0], cmd.args[1]) : frame.find(cmd.args[0]);
      if (e == nullptr) {
        if (elapsed > k_find_timeout) {
          step.failure = in_row ? fmt::format("no widget labelled \"{}\" was drawn in the row of \"{}\"",
                                              cmd.args[1], cmd.args[0])
                                : fmt::format("no widget labelled \"{}\" was drawn", cmd.args[0]);
        }
        return step;
      }
      // The centre of the widget: x from 10 to 50 gives 30.
      m_target = {(e->x0 + e->x1) / 2, (e->y0 + e->y1) / 2};
      m_pointer = m_target;
      m_phase = 1;
      return step;
    }
    if (cmd.verb == "hover") {
      // The frame just drawn had the pointer over the widget.
      advance = true;
      return step;
    }
    // Press and release go out in separate frames, so that the interface sees the button go down
    // and come up.
    switch (m_phase) {
      case 1:
        step.pointer_down = true;
        m_phase = 2;
        return step;
      case 2:
        // Released: the widget sees the click in the coming frame.
        m_phase = 3;
        return step;
      default:
        // The text is sent only after the click has been handled, when the field can have the
        // focus.
        if (cmd.verb == "type") {
          step.typed = cmd.args[1];
        }
        advance = true;
        return step;
    }
  }
  if (cmd.verb == "wait") {
    // For "wait 3", calls one to three count up to 3 and the fourth passes it, so three further
    // frames have been drawn.
    advance = ++m_frames > static_cast<int>(*number(cmd.args[0]));
    return step;
  }
  if (cmd.verb == "key") {
    // Down for one frame, then up.
    if (m_phase == 0) {
      step.key = cmd.args[0];
      m_phase = 1;
    } else {
      advance = true;
    }
    return step;
  }
  if (cmd.verb == "wheel") {
    // "wheel 3 2" sends -3 in each of two calls and finishes in the third.
    const int frames = cmd.args.size() == 2 ? static_cast<int>(*number(cmd.args[1])) : 1;
    if (m_frames < frames) {
      // The script counts downward turns as positive, ImGui upward ones, hence the minus.
      step.wheel = -static_cast<float>(*signed_number(cmd.args[0]));
      ++m_frames;
    } else {
      advance = true;
    }
    return step;
  }
  if (cmd.verb == "wait-idle") {
    if (!work_in_flight) {
      advance = true;
    } else if (elapsed > timeout_of(0, 60)) {
      step.failure = "work still running at the time-out";
    }
    return step;
  }
  if (cmd.verb == "wait-for") {
    std::error_code ec;
    if (std::filesystem::exists(cmd.args[0], ec)) {
      advance = true;
    } else if (elapsed > timeout_of(1, 60)) {
      step.failure = fmt::format("{} did not appear", cmd.args[0]);
    }
    return step;
  }
  if (cmd.verb == "wait-text") {
    if (frame.find(cmd.args[0]) != nullptr) {
      advance = true;
    } else if (elapsed > timeout_of(1, 60)) {
      step.failure = fmt::format("\"{}\" was not drawn", cmd.args[0]);
    }
    return step;
  }
  if (cmd.verb == "signal") {
    // Written whole under another name first, so a waiting test never reads half of it.
    const std::string part = cmd.args[0] + ".part";
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the rename.
    std::ofstream(part) << getpid() << "\n";
    std::error_code ec;
    std::filesystem::rename(part, cmd.args[0], ec);
  } else if (cmd.verb == "screenshot") {
    step.screenshot = cmd.args[0];
  } else if (cmd.verb == "dump-visible") {
    step.dump = cmd.args[0];
  } else if (cmd.verb == "frame-log") {
    step.frame_log = cmd.args[0];
  } else if (cmd.verb == "first-frame") {
    step.first_frame = cmd.args[0];
  } else if (cmd.verb == "quit") {
    step.quit = true;
  } else if (cmd.verb == "clock") {
    step.clock = net::parse_rfc3339(cmd.args[0])->utc;
  } else if (cmd.verb == "open") {
    step.open_window = {cmd.args[0], *item_id(cmd.args[1])};
  }
  // The commands in the chain above need a single call.
  advance = true;
  return step;
}

}  // namespace vt::viewer
