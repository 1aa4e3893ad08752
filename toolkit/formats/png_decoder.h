// PNG decoding with libpng, for the X11 backend (the system's libpng, toolkit/x11/system_png.cpp)
// and the display-less one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tk::formats {

// A decoded picture: 0xAARRGGBB, premultiplied alpha, rows top to bottom.
struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool opaque = true;  // every alpha is 0xFF
};

// Throws std::runtime_error ("bad PNG: ...") on a damaged or unsupported file.
PngPixels DecodePng(std::span<const std::uint8_t> data);

}  // namespace tk::formats
