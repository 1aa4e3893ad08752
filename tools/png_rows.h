// Rewriting a PNG file's rows unfiltered, for pictures the program decodes at every start.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// `png` with its image data stored again: every row with filter type None, deflated at the
// highest level, in one IDAT chunk; the other chunks as they were. Such rows decode about a
// quarter faster (no per-byte reconstruction); the pixels are the same. An interlaced file, or
// one libpng cannot read, comes back unchanged (its decode then reports what is wrong).
std::vector<std::uint8_t> UnfilteredRows(const std::vector<std::uint8_t>& png);

}  // namespace tools
