#include "toolkit/graphics.h"

namespace tk {

namespace {

constexpr TRgb FromInt(std::uint32_t bgr) {
  return {static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
          static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
}

// The classic desktop scheme, indexed by the low byte of a system colour.
TRgb SystemColor(std::uint32_t index) {
  switch (index) {
    case 0x05: return {255, 255, 255};  // window
    case 0x08: return {0, 0, 0};        // window text
    case 0x0F: return {240, 240, 240};  // button face
    case 0x10: return {160, 160, 160};  // button shadow
    case 0x12: return {0, 0, 0};        // button text
    case 0x14: return {255, 255, 255};  // button highlight
    default: return {240, 240, 240};
  }
}

}  // namespace

TRgb ColorToRgb(TColor color, TColor fallback) {
  if (color == clDefault || color == clNone) color = fallback;
  const auto bits = static_cast<std::uint32_t>(color);
  if ((bits & 0xFF000000U) == 0x80000000U) return SystemColor(bits & 0xFFU);
  return FromInt(bits & 0xFFFFFFU);
}

int TFont::PixelSize() const {
  if (height < 0) return -height;
  return height == 0 ? kDefaultFontPixels : height;
}

}  // namespace tk
