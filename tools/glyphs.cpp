// glyphs: renders the characters the window's captions hold, for each font they are drawn in,
// into the resource the X11 backend draws text from (toolkit/formats/glyphs.h), as the program
// would draw them with the face: unhinted outlines, grayscale coverage (or none for
// non-antialiased fonts), the advance rounded to whole pixels.
//
//   glyphs LIST REGULAR.ttf BOLD.ttf OUTPUT
//     LIST  formcheck --glyphs: one font a line, "PIXELS BOLD ANTIALIAS" and the code points
//           (hexadecimal) its captions hold
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/formats/glyphs.h"

namespace {

// Turns a list of fonts and code points into one binary file of glyph images. ReadList parses the
// list into requests, and for each request main opens a face, sizes it and has Render append every
// glyph to a Rendered. Put serialises the numbers. Font entries go to a header and glyph data to a
// body, both in request order, so the sizes in the entries tell where each font's data lies.
// Everything is built in memory first, and an exception before the final rename leaves the
// previous output in place.
struct Request {
  int pixels = 0;
  bool bold = false;
  bool antialias = true;
  std::vector<char32_t> codes;
};

std::vector<Request> ReadList(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Request> requests;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    Request request;
    int bold = 0;
    int antialias = 0;
    // A blank line fails here too, since the three numbers are required; a line without code
    // points passes.
    if (!(words >> request.pixels >> bold >> antialias) || request.pixels <= 0 ||
        request.pixels > 1000)
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected a font");
    request.bold = bold != 0;
    request.antialias = antialias != 0;
    // The hex flag sticks to the stream, but each line has its own stream, so the next pixel size
    // is read as decimal again.
    for (std::uint32_t code = 0; words >> std::hex >> code;) request.codes.push_back(code);
    requests.push_back(std::move(request));
  }
  return requests;
}

// Writes the low byte first and drops the bits above the given width: 300 in two bytes becomes 2C
// 01. A negative number cast to unsigned keeps its two's complement form, so -2 becomes FE FF.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Records and images stay apart so that all of a font's records precede its images in the body.
// Each record takes 16 bytes.
struct Rendered {
  std::string records;
  std::string images;
  std::uint32_t count = 0;
};

// One glyph: its record and its image, rows padded to four bytes.
void Render(FT_Face face, char32_t code, FT_UInt index, bool antialias, Rendered& out) {
  constexpr FT_Int32 kLoad = FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  // The slot belongs to the face and the next load overwrites it, so the bitmap and metrics are
  // copied out before returning.
  if (FT_Load_Glyph(face, index, kLoad) != 0 ||
      FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
    throw std::runtime_error("FreeType cannot render glyph " + std::to_string(index));
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const unsigned width = bitmap.width;
  // Rounds up to a multiple of four: width 5 gives 8, 8 stays 8.
  const unsigned pitch = (width + 3) & ~3U;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int stride = bitmap.pitch;
    // Rows are stored top first. With a negative pitch the buffer begins with the bottom row, so
    // for 3 rows at -8 the top one is read at offset 16.
    const unsigned char* source =
        bitmap.buffer + (stride >= 0 ? static_cast<long>(row) * stride
                                     : static_cast<long>(bitmap.rows - 1 - row) * -stride);
    std::string line(pitch, '\0');
    for (unsigned x = 0; x < width; ++x) {
      const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
      // Mono bitmaps pack eight pixels a byte, leftmost in the high bit: x = 10 tests 0x20 in byte
      // 1. Both modes thus end as one byte a pixel.
      line[x] = static_cast<char>(mono ? ((source[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0xFF : 0)
                                       : source[x]);
    }
    out.images += line;
  }
  Put(out.records, code, 4);
  Put(out.records, width, 2);
  Put(out.records, bitmap.rows, 2);
  Put(out.records, static_cast<std::uint32_t>(-slot->bitmap_left), 2);
  Put(out.records, static_cast<std::uint32_t>(slot->bitmap_top), 2);
  // The advance is in 64ths of a pixel, and adding 32 rounds to nearest: 600 gives 9, 608 gives
  // 10.
  Put(out.records, static_cast<std::uint32_t>((slot->advance.x + 32) >> 6), 2);
  Put(out.records, 0, 2);
  ++out.count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: glyphs LIST REGULAR.ttf BOLD.ttf OUTPUT\n");
    return 2;
  }
  try {
    const std::vector<Request> requests = ReadList(argv[1]);
    if (requests.empty() || requests.size() > tk::formats::kMaxGlyphFonts)
      throw std::runtime_error(std::string(argv[1]) + ": " + std::to_string(requests.size()) +
                               " fonts, where 1 to " + std::to_string(tk::formats::kMaxGlyphFonts) +
                               " are drawn");
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
    std::string header = "GLY1";
    Put(header, static_cast<std::uint32_t>(requests.size()), 4);
    std::string body;
    for (const Request& request : requests) {
      const char* path = request.bold ? argv[3] : argv[2];
      FT_Face face = nullptr;
      if (FT_New_Face(library, path, 0, &face) != 0)
        throw std::runtime_error(std::string("cannot read the face ") + path);
      // FreeType takes sizes in 64ths of a point, and a zero resolution means 72 dpi, where a
      // point is a pixel.
      const auto size = static_cast<FT_F26Dot6>(request.pixels) * 64;
      if (FT_Set_Char_Size(face, size, size, 0, 0) != 0)
        throw std::runtime_error("cannot size the face");
      Rendered rendered;
      Render(face, 0, 0, request.antialias, rendered);  // the missing glyph
      std::vector<char32_t> codes = request.codes;
      // Leaves one record for each code, in ascending order after the missing glyph's code 0.
      std::sort(codes.begin(), codes.end());
      codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
      for (const char32_t code : codes) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        // Code 0 already labels the missing glyph's record.
        if (code == 0) continue;
        if (index == 0) {
          // Drawn as the missing glyph.
          std::fprintf(stderr, "glyphs: warning: the face has no U+%04X, which a caption holds\n",
                       static_cast<unsigned>(code));
          continue;
        }
        Render(face, code, index, request.antialias, rendered);
      }
      Put(header, static_cast<std::uint32_t>(request.pixels), 2);
      Put(header, request.bold ? 1 : 0, 1);
      Put(header, request.antialias ? 1 : 0, 1);
      Put(header, static_cast<std::uint32_t>(face->size->metrics.ascender >> 6), 2);
      // The descender is negative below the baseline, so it is negated to store a depth: -256
      // gives 4.
      Put(header, static_cast<std::uint32_t>(-(face->size->metrics.descender >> 6)), 2);
      Put(header, rendered.count, 4);
      Put(header, static_cast<std::uint32_t>(rendered.images.size()), 4);
      body += rendered.records + rendered.images;
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    const std::string temp = std::string(argv[4]) + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << header << body;
    out.close();
    // Checked after close, so that a failed final flush also prevents the rename.
    if (!out || std::rename(temp.c_str(), argv[4]) != 0)
      throw std::runtime_error(std::string("cannot write ") + argv[4]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "glyphs: %s\n", error.what());
    return 1;
  }
  return 0;
}
