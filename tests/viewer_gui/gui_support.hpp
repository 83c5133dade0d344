#pragma once

#include "tests/cli_binary/run_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "viewer/core/themes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vt::test {

// Skips the test when there is no display to draw on.
#define VT_NEED_DISPLAY()                                         \
  do {                                                            \
    if (std::getenv("DISPLAY") == nullptr) {                      \
      GTEST_SKIP() << "no DISPLAY (scripts/test.sh starts Xvfb)"; \
    }                                                             \
  } while (0)

// Runs the built viewer with a hook script (written to the folder) and the database path.
RunResult run_viewer(const TempDir& dir, const std::string& script,
                     std::map<std::string, std::optional<std::string>> env = {});

struct ColourCount {
  uint64_t count = 0;
  viewer::Rgb rgb;
};

// The picture's colours, most frequent first (ImageMagick's histogram).
std::vector<ColourCount> histogram(const std::filesystem::path& png);

// "WIDTHxHEIGHT" of a picture.
std::string picture_size(const std::filesystem::path& png);

// Checks a screenshot of the main window in a theme: its size, that it is not blank, that the
// panel fill is the dominant colour and, where the theme sets the text colour, that text in it
// was drawn.
void expect_themed_screenshot(const std::filesystem::path& png, const viewer::ThemePalette& theme);

// The hook script lines that choose a theme through the settings menu.
std::string choose_theme_script(std::string_view name);

}  // namespace vt::test
