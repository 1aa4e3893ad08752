/*
 * Turns the glyph resource into fonts in one forward pass, and answers lookups and text widths
 * from them. ReadGlyphFonts takes fields in stored order through a Reader: every font's header
 * first, then font by font the glyph records and the images. The image spans it hands out point
 * into the caller's bytes, which must outlive the fonts. Its checks that codes start at 0 and
 * strictly ascend are what Find's binary search and its fallback to index 0 rest on.
 */
#include "toolkit/formats/glyphs.h"

#include <algorithm>
#include <stdexcept>

#include "toolkit/utf.h"

namespace tk::formats {

namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint32_t Unsigned(std::size_t bytes) {
    Need(bytes);
    std::uint32_t value = 0;
    // Lowest byte first: 0x34 0x12 gives 0x1234. More than four bytes would shift past the value's
    // width.
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{data_[at_ + i]} << (8 * i);
    at_ += bytes;
    return value;
  }
  std::int16_t Signed16() { return static_cast<std::int16_t>(Unsigned(2)); }
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    Need(count);
    const auto bytes = data_.subspan(at_, count);
    at_ += count;
    return bytes;
  }

 private:
  void Need(std::size_t bytes) const {
    // at_ never passes the size, so this subtraction cannot wrap.
    if (data_.size() - at_ < bytes) throw std::runtime_error("the glyph resource is damaged");
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

}  // namespace

std::size_t GlyphFont::Find(char32_t code) const {
  const auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                                   [](const Glyph& g, char32_t c) { return g.code < c; });
  // The search may stop at a larger code: among 0, 65, 67, looking for 66 stops at 67 and gives 0.
  return it == glyphs.end() || it->code != code ? 0 : static_cast<std::size_t>(it - glyphs.begin());
}

int TextAdvance(const GlyphFont& font, std::string_view text) {
  int advance = 0;
  // No step here: DecodeUtf8 itself moves pos past each character.
  for (std::size_t pos = 0; pos < text.size();)
    advance += font.glyphs[font.Find(DecodeUtf8(text, pos))].advance;
  return advance;
}

std::vector<GlyphFont> ReadGlyphFonts(std::span<const std::uint8_t> data) {
  Reader in(data);
  const std::span<const std::uint8_t> magic = in.Bytes(4);
  if (!std::equal(magic.begin(), magic.end(), "GLY1")) {
    throw std::runtime_error("the glyph resource is damaged");
  }
  const std::uint32_t count = in.Unsigned(4);
  if (count == 0 || count > kMaxGlyphFonts)
    throw std::runtime_error("the glyph resource is damaged");
  std::vector<GlyphFont> fonts(count);
  std::vector<std::size_t> image_bytes;
  for (GlyphFont& font : fonts) {
    font.pixels = static_cast<int>(in.Unsigned(2));
    font.bold = in.Unsigned(1) != 0;
    font.antialias = in.Unsigned(1) != 0;
    font.ascent = in.Signed16();
    font.descent = in.Signed16();
    const std::uint32_t glyphs = in.Unsigned(4);
    // Checked before the resize, so a damaged count cannot demand a huge allocation: 160 bytes of
    // data admit at most 10 glyphs.
    if (glyphs == 0 || glyphs > data.size() / 16)  // each takes 16 bytes
      throw std::runtime_error("the glyph resource is damaged");
    font.glyphs.resize(glyphs);
    image_bytes.push_back(in.Unsigned(4));
  }
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    GlyphFont& font = fonts[f];
    std::size_t total = 0;
    for (Glyph& glyph : font.glyphs) {
      glyph.code = in.Unsigned(4);
      glyph.width = static_cast<std::uint16_t>(in.Unsigned(2));
      glyph.height = static_cast<std::uint16_t>(in.Unsigned(2));
      glyph.x = in.Signed16();
      glyph.y = in.Signed16();
      glyph.advance = in.Signed16();
      in.Unsigned(2);
      const bool ascending =
          &glyph == font.glyphs.data() ? glyph.code == 0 : (&glyph - 1)->code < glyph.code;
      if (!ascending) throw std::runtime_error("the glyph resource is damaged");
      total += ImageSize(glyph);
    }
    // A differing sum would put the next font's glyphs at the wrong place.
    if (total != image_bytes[f]) throw std::runtime_error("the glyph resource is damaged");
    font.images = in.Bytes(total);
  }
  return fonts;
}

}  // namespace tk::formats
