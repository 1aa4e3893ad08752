/*
 * Turns PNG resources and .ico data into TBitmap pictures. The icon functions read the directory
 * through formats::ReadIconDirectory and pass each entry they want to DecodeIconImage, which sends
 * PNG images to the platform's decoder and the others to DecodeDib. Only DecodeDib builds pixels
 * itself; it checks every header field it uses before it reads a pixel, and reports a fault
 * through BadIcon.
 */
#include "toolkit/resources.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/formats/ico.h"
#include "toolkit/platform.h"

namespace tk {

namespace {

std::uint32_t Le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at] | (d[at + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at) {
  return Le16(d, at) | (Le16(d, at + 2) << 16);
}

[[noreturn]] void BadIcon(const char* why) {
  throw std::runtime_error(std::string("bad icon: ") + why);
}

// A 32-bit BI_RGB device-independent bitmap of an icon: bottom-up BGRA,
// premultiplied here.
TBitmap DecodeDib(std::span<const std::uint8_t> dib) {
  // The size test has to come first, since Le16 and Le32 index without a bounds check of their
  // own.
  if (dib.size() < 40 || Le32(dib, 0) < 40) BadIcon("short bitmap header");
  const std::size_t header = Le32(dib, 0);
  const auto width = static_cast<std::int32_t>(Le32(dib, 4));
  // An icon's header counts the colour rows and the mask rows together, so a 32 by 32 icon says 64
  // here.
  const auto double_height = static_cast<std::int32_t>(Le32(dib, 8));
  const std::uint32_t bits = Le16(dib, 14);
  const std::uint32_t compression = Le32(dib, 16);
  if (bits != 32 || compression != 0) BadIcon("only 32-bit uncompressed images are supported");
  if (width <= 0 || width > 256 || double_height <= 0 || double_height > 512 || double_height % 2)
    BadIcon("image size out of range");
  const int height = double_height / 2;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // The first test keeps the subtraction from wrapping below zero. Mask rows after the pixels are
  // not read.
  if (header > dib.size() || dib.size() - header < row * static_cast<std::size_t>(height))
    BadIcon("pixels past the end");
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    // The last stored row is the top one: with 32 rows, y = 0 reads row 31.
    const std::size_t src = header + row * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t p = src + static_cast<std::size_t>(x) * 4;
      const std::uint32_t a = dib[p + 3];
      // Adding 127 rounds the division to nearest: c = 200 at a = 128 gives 25727 / 255 = 100,
      // while a = 255 leaves c as it is.
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(x)] =
          (a << 24) | (pre(dib[p + 2]) << 16) | (pre(dib[p + 1]) << 8) | pre(dib[p]);
      if (a != 255) opaque = false;
    }
  }
  return TBitmap(width, height, std::move(pixels), opaque);
}

TBitmap DecodeIconImage(std::span<const std::uint8_t> file, const formats::IconEntry& entry) {
  const std::span<const std::uint8_t> image = formats::IconImage(file, entry);
  return formats::IsPngImage(image) ? platform::DecodePng(image) : DecodeDib(image);
}

}  // namespace

TBitmap LoadPngResource(std::string_view name) {
  const std::span<const std::uint8_t> data = platform::FindResource(name);
  // A resource of zero length is reported as missing too, since an empty span stands for both.
  if (data.empty()) throw std::runtime_error("resource " + std::string(name) + " not found");
  return platform::DecodePng(data);
}

TBitmap DecodeIcon(std::span<const std::uint8_t> data) {
  const std::vector<formats::IconEntry> entries = formats::ReadIconDirectory(data);
  const formats::IconEntry* best = &entries.front();
  for (const formats::IconEntry& entry : entries) {
    // The strict comparison keeps the earlier of two entries with equal area.
    if (entry.width * entry.height > best->width * best->height) best = &entry;
  }
  return DecodeIconImage(data, *best);
}

std::vector<TBitmap> DecodeIcons(std::span<const std::uint8_t> data) {
  const std::vector<formats::IconEntry> entries = formats::ReadIconDirectory(data);
  std::vector<TBitmap> images;
  images.reserve(entries.size());
  for (const formats::IconEntry& entry : entries) images.push_back(DecodeIconImage(data, entry));
  return images;
}

}  // namespace tk
