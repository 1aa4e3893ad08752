// Pictures kept as resources or inside a description.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/graphics.h"

namespace tk {

// Decodes a PNG resource linked into the program. Throws std::runtime_error
// when it is missing or damaged.
TBitmap LoadPngResource(std::string_view name);

// Checks what a PNG file's decode would find first, without decoding it: the signature, each
// chunk's length and CRC up to IEND, and an IHDR first whose size and formats a decoder takes
// (sides 1 to kMaxPngSide). Throws std::runtime_error ("bad PNG: ...") where one is wrong. A
// file that passes may still be refused by the decode (damaged compressed data).
inline constexpr std::uint32_t kMaxPngSide = 8192;
void CheckPng(std::span<const std::uint8_t> data);

// Decodes a Windows .ico file, taking its largest image (32-bit DIB or PNG).
// Throws std::runtime_error on a damaged file.
TBitmap DecodeIcon(std::span<const std::uint8_t> data);

// Decodes every image of a Windows .ico file, in the file's order. Throws std::runtime_error on
// a damaged file.
std::vector<TBitmap> DecodeIcons(std::span<const std::uint8_t> data);

}  // namespace tk
