/*
 * Walks a PNG's chunks from the signature to IEND and throws at the first fault. CheckPng tests
 * that a chunk fits, then its CRC, then its place in the order, and hands the first chunk's body
 * to CheckHeader. Be32 checks no bounds, so the length tests must come before the reads. Bytes
 * after IEND are not looked at.
 */
#include "toolkit/formats/png.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tk::formats {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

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
      // Each table takes the previous one's CRC through one more zero byte.
      for (std::uint32_t n = 0; n < 256; ++n)
        tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
    return tables;
  }();
  // Starting from all ones and inverting at the end gives 0 for empty input.
  std::uint32_t crc = 0xFFFFFFFFU;
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    // The bytes are joined lowest first, whatever the machine's byte order. The first has three
    // more to pass through, so it uses table 3; the last uses table 0.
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

}  // namespace

bool HasPngSignature(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof kSignature &&
         std::equal(kSignature, std::end(kSignature), data.begin());
}

void CheckPng(std::span<const std::uint8_t> data) {
  if (!HasPngSignature(data)) BadPng("Not a PNG file");
  bool has_data = false;
  for (std::size_t at = sizeof kSignature;;) {
    // The least a chunk takes: length, type and CRC, four bytes each. A file that ends without
    // IEND fails here, so the loop always ends.
    if (data.size() - at < 12) BadPng("truncated chunk");
    const std::uint32_t length = Be32(data, at);
    // The test above keeps this subtraction from wrapping.
    if (length > 0x7FFFFFFFU || data.size() - at - 12 < length) BadPng("chunk past the end");
    // The CRC covers the type and body but not the length. For IHDR at 8 with 13 bytes, the span
    // is bytes 12 to 28, the CRC starts at 29 and the next chunk at 33.
    const std::span<const std::uint8_t> chunk = data.subspan(at + 4, 4 + std::size_t{length});
    const std::string type(chunk.begin(), chunk.begin() + 4);
    if (Crc32(chunk) != Be32(data, at + 8 + length)) BadPng(type + " chunk CRC error");
    // `at` only grows, so it equals the signature's size for the first chunk alone.
    if (at == sizeof kSignature) {
      if (type != "IHDR") BadPng("IHDR not first");
      CheckHeader(chunk.subspan(4));
    } else if (type == "IHDR") {
      BadPng("IHDR repeated");
    }
    if (type == "IDAT") has_data = true;
    // The only way out without throwing.
    if (type == "IEND") {
      if (!has_data) BadPng("no image data");
      return;
    }
    at += 12 + std::size_t{length};
  }
}

}  // namespace tk::formats
