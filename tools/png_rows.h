// Rewriting a PNG file's rows for pictures the program carries: read at every start from a disc
// or a stick, their bytes are what costs.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// `png` with its image data stored again: each row with the filter of None, Sub and Up (the
// ones cheap to undo) that leaves the smallest sum of its bytes taken as signed, deflated at the
// highest level, in one IDAT chunk; the other chunks as they were. The pixels are the same. An
// interlaced file, or one libpng cannot read, comes back unchanged (its decode then reports what is
// wrong).
std::vector<std::uint8_t> RecompressedRows(const std::vector<std::uint8_t>& png);

}  // namespace tools
