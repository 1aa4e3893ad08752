// The build's glyph resource as the X11 backend reads it: every font formcheck listed, with every
// character of the captions, and a damaged resource refused instead of drawn from.
#include "toolkit/formats/glyphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tk::formats {
namespace {

std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The build's resource against the list it was rendered from (formcheck --glyphs).
TEST(GlyphsTest, EachListedFontHoldsEveryCaptionCharacter) {
  const std::vector<std::uint8_t> data = ReadBytes(GLYPHS_BIN);
  const std::vector<GlyphFont> fonts = ReadGlyphFonts(data);
  std::ifstream list(GLYPH_LIST);
  std::string line;
  std::size_t listed = 0;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    int pixels = 0;
    int bold = 0;
    int antialias = 0;
    ASSERT_TRUE(words >> pixels >> bold >> antialias) << line;
    const GlyphFont* font = nullptr;
    for (const GlyphFont& f : fonts) {
      if (f.pixels == pixels && f.bold == (bold != 0) && f.antialias == (antialias != 0)) font = &f;
    }
    ASSERT_NE(font, nullptr) << "no glyphs for " << line;
    EXPECT_GT(font->ascent, 0);
    EXPECT_GT(font->descent, 0);
    for (std::uint32_t code = 0; words >> std::hex >> code;) {
      const std::size_t index = font->Find(code);
      EXPECT_NE(index, 0U) << "U+" << std::hex << code << " missing from " << line;
      if (code != 0x20) {
        EXPECT_GT(font->glyphs[index].advance, 0) << "U+" << std::hex << code;
      }
    }
    EXPECT_EQ(font->Find(0x10FFFF), 0U);  // what no caption holds: the missing glyph
    ++listed;
  }
  EXPECT_EQ(listed, fonts.size());
}

TEST(GlyphsTest, ADamagedResourceIsRefused) {
  const std::vector<std::uint8_t> good = ReadBytes(GLYPHS_BIN);
  ASSERT_GT(good.size(), 64U);
  std::vector<std::vector<std::uint8_t>> damaged;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{7}, std::size_t{24}, good.size() / 2, good.size() - 1})
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
  auto magic = good;
  magic[0] = 'X';
  damaged.push_back(magic);
  auto no_fonts = good;
  no_fonts[4] = no_fonts[5] = no_fonts[6] = no_fonts[7] = 0;
  damaged.push_back(no_fonts);
  auto many_glyphs = good;  // the first font's glyph count, far past the data
  many_glyphs[18] = many_glyphs[19] = 0x7F;
  damaged.push_back(many_glyphs);
  for (const std::vector<std::uint8_t>& data : damaged)
    EXPECT_THROW(ReadGlyphFonts(data), std::runtime_error) << data.size() << " bytes";
}

}  // namespace
}  // namespace tk::formats
