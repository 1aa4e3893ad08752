// PNG decoding with libpng, the system's (system_png.cpp).
#include <span>
#include <utility>

#include "toolkit/formats/png_decoder.h"
#include "toolkit/platform.h"

namespace tk::platform {

TBitmap DecodePng(std::span<const std::uint8_t> data) {
  formats::PngPixels png = formats::DecodePng(data);
  return TBitmap(png.width, png.height, std::move(png.pixels), png.opaque);
}

}  // namespace tk::platform
