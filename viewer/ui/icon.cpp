/*
 * Decodes the PNG embedded in the program into the pixels of the window icon, or returns an Error
 * when decoding fails.
 */
#include "viewer/ui/window.hpp"

#include <stb_image.h>

namespace vt::viewer {
extern const uint8_t k_icon_png[];
extern const size_t k_icon_png_size;
}  // namespace vt::viewer

namespace vt::viewer::ui {

Result<Icon> load_window_icon() {
  int w = 0;
  int h = 0;
  int channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(k_icon_png, static_cast<int>(k_icon_png_size), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    return Error("cannot decode assets/icon.png");
  }
  // The 4 asked of the decoder forces RGBA whatever the PNG holds, so 64 by 64 pixels take 16384
  // bytes. They are copied before stbi_image_free releases the decoder's buffer.
  Icon icon{w, h, std::vector<unsigned char>(pixels, pixels + static_cast<size_t>(w) * h * 4)};
  stbi_image_free(pixels);
  return icon;
}

}  // namespace vt::viewer::ui
