// The tray icon's generated image.
#include <gtest/gtest.h>

#include "shell/tray_icon_image.hpp"

namespace qv {
namespace {

TEST(TrayIcon, ThirtyTwoSquareOfOneOpaqueColour) {
  const auto pixels = tray_icon_pixels();
  // Four bytes per pixel make 4096 in all; a wrong size stops the test before the loop indexes up
  // to i + 3.
  ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // With i at 8, the failure message names pixel 2.
    ASSERT_EQ(pixels[i], 0x63) << "pixel " << i / 4;
    ASSERT_EQ(pixels[i + 1], 0x66) << "pixel " << i / 4;
    ASSERT_EQ(pixels[i + 2], 0xF1) << "pixel " << i / 4;
    ASSERT_EQ(pixels[i + 3], 0xFF) << "pixel " << i / 4;
  }
}

}  // namespace
}  // namespace qv
