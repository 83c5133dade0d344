#pragma once

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vt::viewer::ui {

// Where a font file is: assets/fonts beside the program, else Debian's font folder.
std::optional<std::filesystem::path> find_font(const std::string& debian_dir, const std::string& file);

// Builds the font atlas: the body font (DejaVu Sans with the symbols the pages use) with the CJK
// fallback merged into it, and a bold heading font for our own headings. Falls back to ImGui's
// built-in font when none is found. Needs no ImGui context, so start-up builds it on a thread
// of its own while the database loads.
std::unique_ptr<ImFontAtlas> build_font_atlas();

}  // namespace vt::viewer::ui
