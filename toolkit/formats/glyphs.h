// The program's text as glyphs rendered at build time (tools/glyphs): for each font the
// description uses, the characters its captions hold, as 8-bit coverage masks with their
// metrics. Drawing them needs no font library and no face at run time.
//
// The resource, little-endian:
//   "GLY1", u32 font count
//   per font: u16 pixels, u8 bold, u8 antialias, i16 ascent, i16 descent, u32 glyph count,
//             u32 image bytes
//   then per font: its glyphs (u32 code point, u16 width, u16 height, i16 x, i16 y,
//             i16 advance, u16 zero), code points ascending, the first 0 (the face's missing
//             glyph); then their images, rows of (width + 3) & ~3 bytes, one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tk::formats {

// At most this many fonts in the resource.
inline constexpr std::size_t kMaxGlyphFonts = 64;

struct Glyph {
  char32_t code = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t x = 0;  // from the pen to the image's left edge, leftwards
  std::int16_t y = 0;  // from the baseline to the image's top edge, upwards
  std::int16_t advance = 0;
};

struct GlyphFont {
  int pixels = 0;
  bool bold = false;
  bool antialias = true;
  int ascent = 0;
  int descent = 0;
  std::vector<Glyph> glyphs;             // code points ascending; glyphs[0] the missing glyph
  std::span<const std::uint8_t> images;  // every glyph's image, in order

  // The glyph of `code`: its index, 0 where the font lacks it.
  std::size_t Find(char32_t code) const;
};

// Image bytes of a glyph: rows padded to four bytes.
inline std::size_t ImageSize(const Glyph& glyph) {
  return ((std::size_t{glyph.width} + 3) & ~std::size_t{3}) * glyph.height;
}

// The pen's advance over UTF-8 `text` in `font`: each character's glyph (the missing glyph where
// the font lacks it), as the X11 backend draws them.
int TextAdvance(const GlyphFont& font, std::string_view text);

// Reads the resource. Throws std::runtime_error when it is damaged.
std::vector<GlyphFont> ReadGlyphFonts(std::span<const std::uint8_t> data);

}  // namespace tk::formats
