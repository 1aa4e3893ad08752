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

// Decodes a Windows .ico file, taking its largest image (32-bit DIB or PNG).
// Throws std::runtime_error on a damaged file.
TBitmap DecodeIcon(std::span<const std::uint8_t> data);

// Decodes every image of a Windows .ico file, in the file's order. Throws std::runtime_error on
// a damaged file.
std::vector<TBitmap> DecodeIcons(std::span<const std::uint8_t> data);

}  // namespace tk
