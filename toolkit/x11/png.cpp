// PNG decoding with libpng's simplified reading interface.
#include <png.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/platform.h"

namespace tk::platform {

namespace {
constexpr png_uint_32 kMaxSide = 8192;
}

TBitmap DecodePng(std::span<const std::uint8_t> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
    throw std::runtime_error(std::string("bad PNG: ") + image.message);
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    throw std::runtime_error("bad PNG: image size out of range");
  }
  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;  // an alpha channel or tRNS
  image.format = PNG_FORMAT_BGRA;  // in memory: 0xAARRGGBB on little-endian
  const auto width = static_cast<int>(image.width);
  const auto height = static_cast<int>(image.height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("bad PNG: " + message);
  }
  bool opaque = true;
  if (has_alpha) {
    for (std::uint32_t& p : pixels) {
      const std::uint32_t a = p >> 24;
      if (a == 255) continue;
      opaque = false;
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      p = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
    }
  }
  return TBitmap(width, height, std::move(pixels), opaque);
}

}  // namespace tk::platform
