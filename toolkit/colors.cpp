// The description's colours as the canvas paints them: system colours are the desktop's.
#include "toolkit/graphics.h"
#include "toolkit/platform.h"

namespace tk {

TRgb ColorToRgb(TColor color, TColor fallback) {
  if (color == clDefault || color == clNone) color = fallback;
  const auto bits = static_cast<std::uint32_t>(color);
  if (IsSystemColor(color)) return platform::SystemColor(bits & 0xFFU);
  return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
          static_cast<std::uint8_t>((bits >> 16) & 0xFF)};
}

}  // namespace tk
