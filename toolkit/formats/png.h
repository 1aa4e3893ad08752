// The PNG file's structure, without decoding: its signature, chunks and their CRC.
#pragma once

#include <cstdint>
#include <span>

namespace tk::formats {

// The largest side a decoder takes.
inline constexpr std::uint32_t kMaxPngSide = 8192;

// True when `data` begins with the eight bytes of the signature.
bool HasPngSignature(std::span<const std::uint8_t> data);

// Checks what a PNG file's decode would find first, without decoding it: the signature, each
// chunk's length and CRC up to IEND, and an IHDR first whose size and formats a decoder takes
// (sides 1 to kMaxPngSide). Throws std::runtime_error ("bad PNG: ...") where one is wrong. A
// file that passes may still be refused by the decode (damaged compressed data).
void CheckPng(std::span<const std::uint8_t> data);

}  // namespace tk::formats
