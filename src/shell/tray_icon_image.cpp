/*
 * Repeats one colour for all 32 * 32 = 1024 pixels, giving 4096 bytes with no padding between
 * rows.
 */
#include "shell/tray_icon_image.hpp"

namespace qv {

std::vector<std::uint8_t> tray_icon_pixels() {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(kTrayIconSize * kTrayIconSize * 4);
  for (int i = 0; i < kTrayIconSize * kTrayIconSize; ++i) {
    pixels.insert(pixels.end(), std::begin(kTrayIconRgba), std::end(kTrayIconRgba));
  }
  return pixels;
}

}  // namespace qv
