#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt::viewer::ui {

// Where a font file is: assets/fonts beside the program, else Debian's font folder.
std::optional<std::filesystem::path> find_font(const std::string& debian_dir, const std::string& file);

// Loads the body font (DejaVu Sans with the symbols the pages use), a bold heading font, and
// the CJK fallback merged into both. Falls back to ImGui's built-in font when none is found.
void install_fonts();

}  // namespace vt::viewer::ui
