// The tray icon's image, made in code: 32 x 32 pixels of one opaque colour,
// 4 bytes per pixel in the order red, green, blue, alpha.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

inline constexpr int kTrayIconSize = 32;
inline constexpr std::uint8_t kTrayIconRgba[4] = {0x63, 0x66, 0xF1, 0xFF};

std::vector<std::uint8_t> tray_icon_pixels();

}  // namespace qv
