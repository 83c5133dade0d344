/*
 * Runs the built viewer as a child process in a test's folder and judges the pictures it leaves
 * there. A test hands run_viewer a script, the viewer carries it out and writes its screenshots
 * and dumps into the same folder, and the picture helpers then read those files by running
 * ImageMagick's convert. expect_themed_screenshot joins the helpers into one check of size, colour
 * count, dominant fill and text colour.
 */
#include "tests/viewer_gui/gui_support.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <sstream>

namespace vt::test {

// The emplace calls do not replace a key that is present, so any variable the caller passes in env
// wins over the defaults here. Two runs in the same folder share ti.db, which lets a second run
// see what the first one stored.
RunResult run_viewer(const TempDir& dir, const std::string& script,
                     std::map<std::string, std::optional<std::string>> env) {
  dir.write("script.txt", script);
  env.emplace("VORNE_TI_UI_SCRIPT", dir.file("script.txt").string());
  env.emplace("VORNE_TI_DB", dir.file("ti.db").string());
  env.emplace("LIBGL_ALWAYS_SOFTWARE", "1");
  env.emplace("XDG_CONFIG_HOME", dir.file("xdg").string());
  env.emplace("VT_API_KEY", std::nullopt);
  env.emplace("URLHAUS_AUTH_KEY", std::nullopt);
  return run_program(VT_BIN_DIR "/vorne-ti-ui", {}, RunOptions{std::move(env), dir.path()});
}

namespace {
std::string convert_program() {
  return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}
}  // namespace

// Lines that do not yield a count and three channels are skipped. The sample line gives count
// 12345 and colour {24, 24, 24}.
std::vector<ColourCount> histogram(const std::filesystem::path& png) {
  RunResult r = run_program(convert_program(), {png.string(), "-format", "%c", "histogram:info:-"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<ColourCount> colours;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // "     12345: (24,24,24) #181818 srgb(24,24,24)"
    unsigned long long count = 0;
    unsigned r8 = 0, g8 = 0, b8 = 0;
    if (std::sscanf(line.c_str(), " %llu: (%u,%u,%u", &count, &r8, &g8, &b8) == 4) {
      colours.push_back(
          {count, viewer::Rgb{static_cast<uint8_t>(r8), static_cast<uint8_t>(g8), static_cast<uint8_t>(b8)}});
    }
  }
  // Callers read colours[0] as the dominant colour, so the largest count has to come first.
  std::sort(colours.begin(), colours.end(),
            [](const ColourCount& a, const ColourCount& b) { return a.count > b.count; });
  return colours;
}

std::string picture_size(const std::filesystem::path& png) {
  RunResult r = run_program(convert_program(), {png.string(), "-format", "%wx%h", "info:-"});
  return r.out;
}

void expect_themed_screenshot(const std::filesystem::path& png, const viewer::ThemePalette& theme) {
  SCOPED_TRACE(std::string(theme.name));
  ASSERT_TRUE(std::filesystem::exists(png)) << png;
  EXPECT_EQ(picture_size(png), "1460x670");
  std::vector<ColourCount> colours = histogram(png);
  ASSERT_GT(colours.size(), 20u) << "a blank picture";
  EXPECT_EQ(colours[0].rgb, theme.panel_bg)
      << fmt::format("dominant colour ({},{},{})", colours[0].rgb.r, colours[0].rgb.g, colours[0].rgb.b);
  // Half of 1460 x 670 is 489,100 pixels.
  EXPECT_GT(colours[0].count, 1460u * 670u / 2) << "the panel fills most of the window";
  if (theme.name != "Legacy Dark") {
    bool text_drawn = false;
    for (const ColourCount& c : colours) {
      text_drawn = text_drawn || (c.rgb == theme.text && c.count > 50);
    }
    EXPECT_TRUE(text_drawn) << "no text in the theme's text colour";
  }
}

// The quotes around the name keep a theme name with spaces, such as "Legacy Dark", together as one
// argument.
std::string choose_theme_script(std::string_view name) {
  return fmt::format("click \"\xE2\x9A\x99\"\nclick Themes\nclick \"{}\"\nwait 2\n", name);
}

}  // namespace vt::test
