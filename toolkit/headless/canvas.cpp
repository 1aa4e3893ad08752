/*
 * Measures text without drawing any: from the glyph fonts when a resource was given, otherwise in
 * fixed cells. The painting calls do nothing.
 */
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "toolkit/headless/headless.h"

namespace tk::headless {

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// 0xC3 0xA9 counts once and measures 8 pixels in cells.
int CodePoints(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

// The fonts point into data_, so data_ must be initialized first, which its earlier declaration
// ensures.
Canvas::Canvas(std::vector<std::uint8_t> glyphs)
    : data_(std::move(glyphs)), fonts_(formats::ReadGlyphFonts(data_)) {}

void Canvas::FillRect(const TRect& /*rect*/, TRgb /*color*/) {}

void Canvas::Draw(int /*x*/, int /*y*/, const TBitmap& /*bitmap*/, const TRect& /*clip*/) {}

TFontMetrics Canvas::Metrics(const TFont& font) {
  if (fonts_.empty()) return {kCellAscent, kCellDescent};
  const formats::GlyphFont& glyphs = GlyphsFor(font);
  return {glyphs.ascent, glyphs.descent};
}

int Canvas::TextWidth(const TFont& font, std::string_view text) {
  if (fonts_.empty()) return kCellWidth * CodePoints(text);
  return formats::TextAdvance(GlyphsFor(font), text);
}

void Canvas::TextOut(const TFont& /*font*/, TRgb /*color*/, int /*x*/, int /*baseline*/,
                     std::string_view /*text*/, const TRect& /*clip*/) {}

TRgb Canvas::ButtonFace(const TRect& /*rect*/, bool /*pressed*/, bool /*focused*/) {
  return ColorToRgb(clBtnText);
}

// Pixel size, boldness and antialiasing must match exactly; the face name is not compared. Every
// quality but fqNonAntialiased asks for antialiased glyphs.
const formats::GlyphFont& Canvas::GlyphsFor(const TFont& font) const {
  for (const formats::GlyphFont& glyphs : fonts_) {
    if (glyphs.pixels == font.PixelSize() && glyphs.bold == ((font.style & fsBold) != 0) &&
        glyphs.antialias == (font.quality != fqNonAntialiased))
      return glyphs;
  }
  throw std::runtime_error("no glyphs for a font of " + std::to_string(font.PixelSize()) +
                           " pixels");
}

}  // namespace tk::headless
