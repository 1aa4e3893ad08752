#include "toolkit/resources.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/platform.h"

namespace tk {

namespace {

std::uint32_t Le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at] | (d[at + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at) {
  return Le16(d, at) | (Le16(d, at + 2) << 16);
}

std::uint32_t Be32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

[[noreturn]] void BadPng(const std::string& why) { throw std::runtime_error("bad PNG: " + why); }

// The CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320), four bytes a step
// (the cover's chunks are checked at every start): table k gives a byte's CRC k bytes on.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static constexpr auto kTables = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 4; ++k) {
      for (std::uint32_t n = 0; n < 256; ++n)
        tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
    return tables;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    crc ^= std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
           std::uint32_t{bytes[i + 2]} << 16 | std::uint32_t{bytes[i + 3]} << 24;
    crc = kTables[3][crc & 0xFF] ^ kTables[2][(crc >> 8) & 0xFF] ^ kTables[1][(crc >> 16) & 0xFF] ^
          kTables[0][crc >> 24];
  }
  for (; i < bytes.size(); ++i) crc = kTables[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFU;
}

// IHDR's bit depth is one its colour type allows.
bool DepthFits(std::uint8_t colour_type, std::uint8_t depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

void CheckHeader(std::span<const std::uint8_t> ihdr) {
  if (ihdr.size() != 13) BadPng("IHDR of the wrong length");
  const std::uint32_t width = Be32(ihdr, 0);
  const std::uint32_t height = Be32(ihdr, 4);
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide)
    BadPng("image size out of range");
  if (!DepthFits(ihdr[9], ihdr[8])) BadPng("bad colour type or bit depth");
  if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1)
    BadPng("unknown compression, filter or interlace method");
}

[[noreturn]] void BadIcon(const char* why) {
  throw std::runtime_error(std::string("bad icon: ") + why);
}

// A 32-bit BI_RGB device-independent bitmap of an icon: bottom-up BGRA,
// premultiplied here.
TBitmap DecodeDib(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40 || Le32(dib, 0) < 40) BadIcon("short bitmap header");
  const std::size_t header = Le32(dib, 0);
  const auto width = static_cast<std::int32_t>(Le32(dib, 4));
  const auto double_height = static_cast<std::int32_t>(Le32(dib, 8));
  const std::uint32_t bits = Le16(dib, 14);
  const std::uint32_t compression = Le32(dib, 16);
  if (bits != 32 || compression != 0) BadIcon("only 32-bit uncompressed images are supported");
  if (width <= 0 || width > 256 || double_height <= 0 || double_height > 512 || double_height % 2)
    BadIcon("image size out of range");
  const int height = double_height / 2;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  if (header > dib.size() || dib.size() - header < row * static_cast<std::size_t>(height))
    BadIcon("pixels past the end");
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    const std::size_t src = header + row * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t p = src + static_cast<std::size_t>(x) * 4;
      const std::uint32_t a = dib[p + 3];
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(x)] =
          (a << 24) | (pre(dib[p + 2]) << 16) | (pre(dib[p + 1]) << 8) | pre(dib[p]);
      if (a != 255) opaque = false;
    }
  }
  return TBitmap(width, height, std::move(pixels), opaque);
}

// The number of images of an .ico file whose directory is whole.
std::uint32_t IconCount(std::span<const std::uint8_t> data) {
  if (data.size() < 6 || Le16(data, 0) != 0 || Le16(data, 2) != 1) BadIcon("not an icon file");
  const std::uint32_t count = Le16(data, 4);
  if (count == 0) BadIcon("no images");
  if (data.size() < 6 + 16 * static_cast<std::size_t>(count)) BadIcon("directory past the end");
  return count;
}

std::size_t IconEntry(std::uint32_t index) { return 6 + 16 * static_cast<std::size_t>(index); }

TBitmap DecodeIconImage(std::span<const std::uint8_t> data, std::size_t entry) {
  const std::size_t size = Le32(data, entry + 8);
  const std::size_t offset = Le32(data, entry + 12);
  if (offset > data.size() || data.size() - offset < size) BadIcon("image past the end");
  const std::span<const std::uint8_t> image = data.subspan(offset, size);
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};
  if (image.size() >= 4 && std::equal(image.begin(), image.begin() + 4, kPngSignature))
    return platform::DecodePng(image);
  return DecodeDib(image);
}

}  // namespace

void CheckPng(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() < sizeof kSignature ||
      !std::equal(kSignature, std::end(kSignature), data.begin()))
    BadPng("Not a PNG file");
  bool has_data = false;
  for (std::size_t at = sizeof kSignature;;) {
    if (data.size() - at < 12) BadPng("truncated chunk");
    const std::uint32_t length = Be32(data, at);
    if (length > 0x7FFFFFFFU || data.size() - at - 12 < length) BadPng("chunk past the end");
    const std::span<const std::uint8_t> chunk = data.subspan(at + 4, 4 + std::size_t{length});
    const std::string type(chunk.begin(), chunk.begin() + 4);
    if (Crc32(chunk) != Be32(data, at + 8 + length)) BadPng(type + " chunk CRC error");
    if (at == sizeof kSignature) {
      if (type != "IHDR") BadPng("IHDR not first");
      CheckHeader(chunk.subspan(4));
    } else if (type == "IHDR") {
      BadPng("IHDR repeated");
    }
    if (type == "IDAT") has_data = true;
    if (type == "IEND") {
      if (!has_data) BadPng("no image data");
      return;
    }
    at += 12 + std::size_t{length};
  }
}

TBitmap LoadPngResource(std::string_view name) {
  const std::span<const std::uint8_t> data = platform::FindResource(name);
  if (data.empty()) throw std::runtime_error("resource " + std::string(name) + " not found");
  return platform::DecodePng(data);
}

TBitmap DecodeIcon(std::span<const std::uint8_t> data) {
  const std::uint32_t count = IconCount(data);
  std::size_t best = 0;
  std::uint32_t best_area = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = IconEntry(i);
    const std::uint32_t w = data[entry] == 0 ? 256 : data[entry];
    const std::uint32_t h = data[entry + 1] == 0 ? 256 : data[entry + 1];
    if (w * h > best_area) {
      best_area = w * h;
      best = entry;
    }
  }
  return DecodeIconImage(data, best);
}

std::vector<TBitmap> DecodeIcons(std::span<const std::uint8_t> data) {
  const std::uint32_t count = IconCount(data);
  std::vector<TBitmap> images;
  images.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) images.push_back(DecodeIconImage(data, IconEntry(i)));
  return images;
}

}  // namespace tk
