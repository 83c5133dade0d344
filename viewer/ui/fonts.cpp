#include "viewer/ui/fonts.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"

namespace vt::viewer::ui {
namespace {

constexpr float k_body_size = 14.0f;

// Latin, Greek, Cyrillic, punctuation (— …), arrows (→ ↻ ↓ ⇩), geometric shapes, symbols
// (★ ☆ ⚙ ⚗), dingbats (✔) and the replacement character.
const ImWchar k_symbol_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0,
    0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF,
    0x2500, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0,
};

ImFont* add_font(ImFontAtlas& atlas, const std::optional<std::filesystem::path>& file, float size,
                 const ImWchar* ranges, bool merge) {
  if (!file) {
    return nullptr;
  }
  ImFontConfig config;
  config.MergeMode = merge;
  config.OversampleH = 2;
  config.OversampleV = 1;
  return atlas.AddFontFromFileTTF(file->c_str(), size, &config, ranges);
}

}  // namespace

std::optional<std::filesystem::path> find_font(const std::string& debian_dir, const std::string& file) {
  if (auto dir = paths::executable_dir()) {
    std::filesystem::path beside = *dir / "assets" / "fonts" / file;
    if (std::filesystem::exists(beside)) {
      return beside;
    }
  }
  std::filesystem::path system = std::filesystem::path(debian_dir) / file;
  if (std::filesystem::exists(system)) {
    return system;
  }
  return std::nullopt;
}

std::unique_ptr<ImFontAtlas> build_font_atlas() {
  auto atlas = std::make_unique<ImFontAtlas>();
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu";
  auto body = find_font(dejavu, "DejaVuSans.ttf");
  auto bold = find_font(dejavu, "DejaVuSans-Bold.ttf");
  auto cjk = find_font("/usr/share/fonts/truetype/droid", "DroidSansFallbackFull.ttf");
  auto mono = find_font(dejavu, "DejaVuSansMono.ttf");
  if (add_font(*atlas, body, k_body_size, k_symbol_ranges, false) == nullptr) {
    err_line("[ui] DejaVu Sans not found; using the built-in font (symbols may show as ?)");
    atlas->AddFontDefault();
  }
  add_font(*atlas, cjk, k_body_size, atlas->GetGlyphRangesChineseSimplifiedCommon(), true);
  // The heading font is the second of the atlas (see widgets.cpp); headings are our own texts.
  add_font(*atlas, bold ? bold : body, k_body_size + 2, k_symbol_ranges, false);
  // The third is the bold body font of strong labels (table headers, the attack flow's highlighted
  // terms, which are outside text and may be CJK).
  if (add_font(*atlas, bold ? bold : body, k_body_size, k_symbol_ranges, false) != nullptr) {
    add_font(*atlas, cjk, k_body_size, atlas->GetGlyphRangesChineseSimplifiedCommon(), true);
  }
  // The monospace font is the fourth (report text, technique ids); outside text in it may be CJK.
  if (add_font(*atlas, mono ? mono : body, k_body_size, k_symbol_ranges, false) != nullptr) {
    add_font(*atlas, cjk, k_body_size, atlas->GetGlyphRangesChineseSimplifiedCommon(), true);
  }
  atlas->Build();
  return atlas;
}

}  // namespace vt::viewer::ui
