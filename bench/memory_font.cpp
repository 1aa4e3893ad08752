#include "bench/memory_font.h"

#include <fontconfig/fcfreetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace tk::x11 {

namespace {

struct Faces {
  FT_Library library = nullptr;
  // One face per font: Xft sets a face's size for the font that uses it.
  std::vector<FT_Face> faces;
};

Faces& OpenFaces() {
  static auto* faces = new Faces;
  return *faces;
}

// The characters the face maps, which Xft would otherwise ask the font configuration for.
FcCharSet* CharactersOf(FT_Face face) {
  FcCharSet* set = FcCharSetCreate();
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0;
       c = FT_Get_Next_Char(face, c, &glyph)) {
    FcCharSetAddChar(set, static_cast<FcChar32>(c));
  }
  return set;
}

}  // namespace

XftFont* OpenMemoryFont(Display* display, std::span<const std::uint8_t> data, int pixels,
                        bool antialias) {
  Faces& open = OpenFaces();
  if (open.library == nullptr && FT_Init_FreeType(&open.library) != 0) {
    open.library = nullptr;
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(open.library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) !=
      0) {
    return nullptr;
  }
  open.faces.push_back(face);

  // Every setting Xft reads from a pattern, so that none comes from elsewhere.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddFTFace(pattern, FC_FT_FACE, face);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels);
  FcPatternAddBool(pattern, FC_ANTIALIAS, antialias ? FcTrue : FcFalse);
  FcPatternAddInteger(pattern, FC_RGBA, FC_RGBA_NONE);
  FcPatternAddInteger(pattern, FC_LCD_FILTER, FC_LCD_NONE);
  FcPatternAddBool(pattern, FC_HINTING, FcFalse);
  FcPatternAddInteger(pattern, FC_HINT_STYLE, FC_HINT_NONE);
  FcPatternAddBool(pattern, FC_AUTOHINT, FcFalse);
  FcPatternAddBool(pattern, FC_EMBOLDEN, FcFalse);
  FcPatternAddBool(pattern, FC_EMBEDDED_BITMAP, FcFalse);
  FcPatternAddBool(pattern, FC_VERTICAL_LAYOUT, FcFalse);
  FcPatternAddBool(pattern, FC_GLOBAL_ADVANCE, FcTrue);
  FcPatternAddBool(pattern, FC_MINSPACE, FcFalse);
  FcPatternAddInteger(pattern, FC_SPACING, FC_PROPORTIONAL);
  FcPatternAddBool(pattern, XFT_RENDER, FcTrue);
  FcCharSet* characters = CharactersOf(face);
  FcPatternAddCharSet(pattern, FC_CHARSET, characters);
  FcCharSetDestroy(characters);
  // The font takes the pattern; a failed open leaves it to us.
  XftFont* font = XftFontOpenPattern(display, pattern);
  if (font == nullptr) FcPatternDestroy(pattern);
  return font;
}

void ReleaseMemoryFaces() {
  Faces& open = OpenFaces();
  for (FT_Face face : open.faces) FT_Done_Face(face);
  open.faces.clear();
  if (open.library != nullptr) FT_Done_FreeType(open.library);
  open.library = nullptr;
}

}  // namespace tk::x11
